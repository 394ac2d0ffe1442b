// The inner loops of the cache kernels. Each loads the eight accumulators
// from the operand window, runs the 32-operation pass `passes` times with
// every second operand read from the chunk, and stores the accumulators over
// the window's results. Each returns the passes it counted and the chunk
// address it read through (loop_count.h).
#pragma once

#include <cstdint>

#include "loop_count.h"

#if defined(__aarch64__)
ChunkLoopWork runChunkLoopNeon(const float* window, const float* chunk, float* results,
                               std::int32_t passes);
ChunkLoopWork runChunkLoopNeonDouble(const double* window, const double* chunk, double* results,
                                     std::int32_t passes);
ChunkLoopWork runChunkLoopSve(const float* window, const float* chunk, float* results,
                              std::int32_t passes);
ChunkLoopWork runChunkLoopSveDouble(const double* window, const double* chunk, double* results,
                                    std::int32_t passes);
#else
ChunkLoopWork runChunkLoopSse(const float* window, const float* chunk, float* results,
                              std::int32_t passes);
ChunkLoopWork runChunkLoopSse2(const double* window, const double* chunk, double* results,
                               std::int32_t passes);
ChunkLoopWork runChunkLoop3dNow(const float* window, const float* chunk, float* results,
                                std::int32_t passes);
ChunkLoopWork runChunkLoopAvx(const float* window, const float* chunk, float* results,
                              std::int32_t passes);
ChunkLoopWork runChunkLoopAvxDouble(const double* window, const double* chunk, double* results,
                                    std::int32_t passes);
ChunkLoopWork runChunkLoopAvx512(const float* window, const float* chunk, float* results,
                                 std::int32_t passes);
ChunkLoopWork runChunkLoopAvx512Double(const double* window, const double* chunk, double* results,
                                       std::int32_t passes);
#endif
