// The inner loops of the compute kernels. Each takes the staging area (x, A,
// B, C, D, one vector each) and runs the 32-operation body `passes` times,
// leaving accumulators 0..3 over the first four vectors.
#pragma once

#include <cstdint>

#if defined(__aarch64__)
void runComputeLoopNeon(float* area, std::int32_t passes);
void runComputeLoopNeonDouble(double* area, std::int32_t passes);
void runComputeLoopSve(float* area, std::int32_t passes);
void runComputeLoopSveDouble(double* area, std::int32_t passes);
#else
void runComputeLoopSse(float* area, std::int32_t passes);
void runComputeLoopSse2(double* area, std::int32_t passes);
void runComputeLoop3dNow(float* area, std::int32_t passes);
void runComputeLoopAvx(float* area, std::int32_t passes);
void runComputeLoopAvxDouble(double* area, std::int32_t passes);
void runComputeLoopAvx512(float* area, std::int32_t passes);
void runComputeLoopAvx512Double(double* area, std::int32_t passes);
#endif
