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
//
// NEON's loops take two FMLAs a step (kernels/fused_chain.h); the staging
// area and the chunk hold its Q and quarters instead of q.
//
// Each counts what it did (loop_count.h): the compute loops return their
// passes, the chunk loops their passes and the chunk address they read
// through.
#pragma once

#include <cstdint>

#include "loop_count.h"

#if defined(__aarch64__)
LoopCount runFusedComputeLoopNeon(float* area, std::int32_t passes);
LoopCount runFusedComputeLoopNeonDouble(double* area, std::int32_t passes);
LoopCount runFusedComputeLoopSve(float* area, std::int32_t passes);
LoopCount runFusedComputeLoopSveDouble(double* area, std::int32_t passes);
ChunkLoopWork runFusedChunkLoopNeon(const float* window, const float* chunk, float* results,
                                    std::int32_t passes);
ChunkLoopWork runFusedChunkLoopNeonDouble(const double* window, const double* chunk,
                                          double* results, std::int32_t passes);
ChunkLoopWork runFusedChunkLoopSve(const float* window, const float* chunk, float* results,
                                   std::int32_t passes);
ChunkLoopWork runFusedChunkLoopSveDouble(const double* window, const double* chunk, double* results,
                                         std::int32_t passes);
#else
LoopCount runFusedComputeLoopAvx(float* area, std::int32_t passes);
LoopCount runFusedComputeLoopAvxDouble(double* area, std::int32_t passes);
LoopCount runFusedComputeLoopAvx512(float* area, std::int32_t passes);
LoopCount runFusedComputeLoopAvx512Double(double* area, std::int32_t passes);
ChunkLoopWork runFusedChunkLoopAvx(const float* window, const float* chunk, float* results,
                                   std::int32_t passes);
ChunkLoopWork runFusedChunkLoopAvxDouble(const double* window, const double* chunk, double* results,
                                         std::int32_t passes);
ChunkLoopWork runFusedChunkLoopAvx512(const float* window, const float* chunk, float* results,
                                      std::int32_t passes);
ChunkLoopWork runFusedChunkLoopAvx512Double(const double* window, const double* chunk,
                                            double* results, std::int32_t passes);
#endif
