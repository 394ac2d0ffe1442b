// Powers of two with fractional exponents, built from integer arithmetic
// alone: the same bits on every build, compiler and C library.
#pragma once

#include <cstdint>

// 2^(n / 8192), rounded to the nearest double (ties to even). The result
// must be a normal double: n / 8192 from -1022 to just below 1024.
double powerOfTwo(std::int32_t n);
