// The passes of the memory kernels over a work buffer.
//
// A write pass loads the eight-vector window into the eight registers,
// stores it `copies` times back to back from the start of `buffer`, then
// leaves the first copy minus the window, folded, in the sum cell `cell`.
// A read pass seeds the accumulators from the zeroed sum cell, reads the
// buffer `repeats` times as `pairs` window pairs (first copy added, second
// subtracted) and leaves the folded sum in the cell. A write pass returns the
// copies it stored, a read pass the window pairs it read in all its
// repetitions (loop_count.h).
#pragma once

#include <cstdint>

#include "loop_count.h"

#if defined(__aarch64__)
LoopCount writePassNeon(const float* window, float* buffer, std::int32_t copies, float* cell);
LoopCount readPassNeon(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell);
LoopCount writePassNeonDouble(const double* window, double* buffer, std::int32_t copies,
                              double* cell);
LoopCount readPassNeonDouble(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                             double* cell);
LoopCount writePassSve(const float* window, float* buffer, std::int32_t copies, float* cell);
LoopCount readPassSve(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell);
LoopCount writePassSveDouble(const double* window, double* buffer, std::int32_t copies,
                             double* cell);
LoopCount readPassSveDouble(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                            double* cell);
#else
LoopCount writePassSse(const float* window, float* buffer, std::int32_t copies, float* cell);
LoopCount readPassSse(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell);
LoopCount writePassSse2(const double* window, double* buffer, std::int32_t copies, double* cell);
LoopCount readPassSse2(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                       double* cell);
LoopCount writePass3dNow(const float* window, float* buffer, std::int32_t copies, float* cell);
LoopCount readPass3dNow(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell);
LoopCount writePassAvx(const float* window, float* buffer, std::int32_t copies, float* cell);
LoopCount readPassAvx(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell);
LoopCount writePassAvxDouble(const double* window, double* buffer, std::int32_t copies,
                             double* cell);
LoopCount readPassAvxDouble(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                            double* cell);
LoopCount writePassAvx512(const float* window, float* buffer, std::int32_t copies, float* cell);
LoopCount readPassAvx512(const float* buffer, std::int32_t pairs, std::int32_t repeats,
                         float* cell);
LoopCount writePassAvx512Double(const double* window, double* buffer, std::int32_t copies,
                                double* cell);
LoopCount readPassAvx512Double(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                               double* cell);
#endif
