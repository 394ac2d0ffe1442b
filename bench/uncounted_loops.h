// The x86 compute and chunk loops and RAM read passes without their own
// count (uncounted_compute_loops.cpp, uncounted_chunk_loops.cpp,
// uncounted_read_passes.cpp), beside the program's for loop_count_cost.
#pragma once

#include <cstdint>

// Reads five consecutive vectors from area (x, A, B, C, D) and writes the four accumulators over
// the first four, so A, B and C are lost and the area must be filled again before another call.
// The count is decremented before it is tested, so passes must be at least 1.
void uncountedComputeLoopSse(float* area, std::int32_t passes);
void uncountedComputeLoopSse2(double* area, std::int32_t passes);
void uncountedComputeLoop3dNow(float* area, std::int32_t passes);
// The aligned moves need area on a 32-byte boundary here, 16 for the SSE forms and 64 for AVX-512.
void uncountedComputeLoopAvx(float* area, std::int32_t passes);
void uncountedComputeLoopAvxDouble(double* area, std::int32_t passes);
void uncountedComputeLoopAvx512(float* area, std::int32_t passes);
void uncountedComputeLoopAvx512Double(double* area, std::int32_t passes);

// Inputs come through pointers to const and results has its own pointer, unlike the single area
// above.
void uncountedChunkLoopSse(const float* window, const float* chunk, float* results,
                           std::int32_t passes);
void uncountedChunkLoopSse2(const double* window, const double* chunk, double* results,
                            std::int32_t passes);
void uncountedChunkLoop3dNow(const float* window, const float* chunk, float* results,
                             std::int32_t passes);
void uncountedChunkLoopAvx(const float* window, const float* chunk, float* results,
                           std::int32_t passes);
void uncountedChunkLoopAvxDouble(const double* window, const double* chunk, double* results,
                                 std::int32_t passes);
void uncountedChunkLoopAvx512(const float* window, const float* chunk, float* results,
                              std::int32_t passes);
void uncountedChunkLoopAvx512Double(const double* window, const double* chunk, double* results,
                                    std::int32_t passes);

// Each pair spans 16 vectors, eight added and then eight subtracted, so equal copies bring a
// zeroed cell back to zero. Both counts must be at least 1.
void uncountedReadPassSse(const float* buffer, std::int32_t pairs, std::int32_t repeats,
                          float* cell);
void uncountedReadPassSse2(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                           double* cell);
void uncountedReadPassAvx(const float* buffer, std::int32_t pairs, std::int32_t repeats,
                          float* cell);
void uncountedReadPassAvxDouble(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                                double* cell);
// The cell holds a whole vector, 16 floats here, and one pair covers 16 * 64 = 1024 bytes.
void uncountedReadPassAvx512(const float* buffer, std::int32_t pairs, std::int32_t repeats,
                             float* cell);
void uncountedReadPassAvx512Double(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                                   double* cell);
