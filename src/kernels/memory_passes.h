// The passes of the memory kernels over a work buffer.
//
// A write pass loads the eight-vector window into the eight registers,
// stores it `copies` times back to back from the start of `buffer`, then
// leaves the first copy minus the window, folded, in the sum cell `cell`.
// A read pass seeds the accumulators from the zeroed sum cell, reads the
// buffer `repeats` times as `pairs` window pairs (first copy added, second
// subtracted) and leaves the folded sum in the cell.
#pragma once

#include <cstdint>

#if defined(__aarch64__)
void writePassNeon(const float* window, float* buffer, std::int32_t copies, float* cell);
void readPassNeon(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell);
void writePassNeonDouble(const double* window, double* buffer, std::int32_t copies, double* cell);
void readPassNeonDouble(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                        double* cell);
void writePassSve(const float* window, float* buffer, std::int32_t copies, float* cell);
void readPassSve(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell);
void writePassSveDouble(const double* window, double* buffer, std::int32_t copies, double* cell);
void readPassSveDouble(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                       double* cell);
#else
void writePassSse(const float* window, float* buffer, std::int32_t copies, float* cell);
void readPassSse(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell);
void writePassSse2(const double* window, double* buffer, std::int32_t copies, double* cell);
void readPassSse2(const double* buffer, std::int32_t pairs, std::int32_t repeats, double* cell);
void writePass3dNow(const float* window, float* buffer, std::int32_t copies, float* cell);
void readPass3dNow(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell);
void writePassAvx(const float* window, float* buffer, std::int32_t copies, float* cell);
void readPassAvx(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell);
void writePassAvxDouble(const double* window, double* buffer, std::int32_t copies, double* cell);
void readPassAvxDouble(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                       double* cell);
void writePassAvx512(const float* window, float* buffer, std::int32_t copies, float* cell);
void readPassAvx512(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell);
void writePassAvx512Double(const double* window, double* buffer, std::int32_t copies, double* cell);
void readPassAvx512Double(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                          double* cell);
#endif
