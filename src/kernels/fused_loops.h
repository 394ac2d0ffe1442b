// The inner loops of the peak forms.
//
// Compute: the staging area holds x, R and q (one vector each); every
// accumulator starts at x and takes its steps `passes` times; the
// accumulators are stored over the area's first vectors, one after another.
//
// Cache: the eight accumulators start from the operand window and take,
// each pass, one step with every quarter of the chunk, the quarter's vector
// being the fused multiply-add's memory operand; they are stored over the
// window's results.
#pragma once

#include <cstdint>

#if !defined(__aarch64__)
void runFusedComputeLoopAvx(float* area, std::int32_t passes);
void runFusedComputeLoopAvxDouble(double* area, std::int32_t passes);
void runFusedComputeLoopAvx512(float* area, std::int32_t passes);
void runFusedComputeLoopAvx512Double(double* area, std::int32_t passes);
void runFusedChunkLoopAvx(const float* window, const float* chunk, float* results,
                          std::int32_t passes);
void runFusedChunkLoopAvxDouble(const double* window, const double* chunk, double* results,
                                std::int32_t passes);
void runFusedChunkLoopAvx512(const float* window, const float* chunk, float* results,
                             std::int32_t passes);
void runFusedChunkLoopAvx512Double(const double* window, const double* chunk, double* results,
                                   std::int32_t passes);
#endif
