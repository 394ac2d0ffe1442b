// The inner loops of the cache kernels. Each loads the eight accumulators
// from the operand window, runs the 32-operation pass `passes` times with
// every second operand read from the chunk, and stores the accumulators over
// the window's results.
#pragma once

#include <cstdint>

#if defined(__aarch64__)
void runChunkLoopNeon(const float* window, const float* chunk, float* results, std::int32_t passes);
void runChunkLoopNeonDouble(const double* window, const double* chunk, double* results,
                            std::int32_t passes);
void runChunkLoopSve(const float* window, const float* chunk, float* results, std::int32_t passes);
void runChunkLoopSveDouble(const double* window, const double* chunk, double* results,
                           std::int32_t passes);
#else
void runChunkLoopSse(const float* window, const float* chunk, float* results, std::int32_t passes);
void runChunkLoopSse2(const double* window, const double* chunk, double* results,
                      std::int32_t passes);
void runChunkLoop3dNow(const float* window, const float* chunk, float* results,
                       std::int32_t passes);
void runChunkLoopAvx(const float* window, const float* chunk, float* results, std::int32_t passes);
void runChunkLoopAvxDouble(const double* window, const double* chunk, double* results,
                           std::int32_t passes);
void runChunkLoopAvx512(const float* window, const float* chunk, float* results,
                        std::int32_t passes);
void runChunkLoopAvx512Double(const double* window, const double* chunk, double* results,
                              std::int32_t passes);
#endif
