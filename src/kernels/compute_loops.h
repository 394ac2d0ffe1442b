// The inner loops of the compute kernels. Each takes the staging area (x, A,
// B, C, D, one vector each) and runs the 32-operation body `passes` times,
// leaving accumulators 0..3 over the first four vectors. Each returns the
// passes it counted (loop_count.h).
#pragma once

#include <cstdint>

#include "loop_count.h"

#if defined(__aarch64__)
LoopCount runComputeLoopNeon(float* area, std::int32_t passes);
LoopCount runComputeLoopNeonDouble(double* area, std::int32_t passes);
LoopCount runComputeLoopSve(float* area, std::int32_t passes);
LoopCount runComputeLoopSveDouble(double* area, std::int32_t passes);
#else
LoopCount runComputeLoopSse(float* area, std::int32_t passes);
LoopCount runComputeLoopSse2(double* area, std::int32_t passes);
LoopCount runComputeLoop3dNow(float* area, std::int32_t passes);
LoopCount runComputeLoopAvx(float* area, std::int32_t passes);
LoopCount runComputeLoopAvxDouble(double* area, std::int32_t passes);
LoopCount runComputeLoopAvx512(float* area, std::int32_t passes);
LoopCount runComputeLoopAvx512Double(double* area, std::int32_t passes);
#endif
