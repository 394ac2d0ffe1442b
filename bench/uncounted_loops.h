// The x86 compute loops without their own pass count
// (uncounted_compute_loops.cpp), beside the program's for loop_count_cost.
#pragma once

#include <cstdint>

void uncountedComputeLoopSse(float* area, std::int32_t passes);
void uncountedComputeLoopSse2(double* area, std::int32_t passes);
void uncountedComputeLoop3dNow(float* area, std::int32_t passes);
void uncountedComputeLoopAvx(float* area, std::int32_t passes);
void uncountedComputeLoopAvxDouble(double* area, std::int32_t passes);
void uncountedComputeLoopAvx512(float* area, std::int32_t passes);
void uncountedComputeLoopAvx512Double(double* area, std::int32_t passes);
