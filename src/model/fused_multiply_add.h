// A correctly rounded fused multiply-add, a x b + c rounded once to nearest
// with ties to even, in single and double precision, for the model of the
// peak forms.
//
// It is computed in integers alone: the exact product of the significands,
// the exact sum with the addend (bits that fall far below the result kept as
// one sticky bit), one rounding. No floating-point operation takes part, so
// neither the C library's fma (missing from the old Windows runtime, not
// always correctly rounded elsewhere) nor the x87 unit's 64-bit registers
// can change a bit of it on any build.
#pragma once

#include <cstdint>

std::uint32_t fusedMultiplyAddBits(std::uint32_t a, std::uint32_t b, std::uint32_t c);
std::uint64_t fusedMultiplyAddBits(std::uint64_t a, std::uint64_t b, std::uint64_t c);

float fusedMultiplyAdd(float a, float b, float c);
double fusedMultiplyAdd(double a, double b, double c);
