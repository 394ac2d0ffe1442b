// The values of the two operand tables: 1024 single- and 1024
// double-precision operands from a fixed seed. Built from the generator's
// integers, exact powers of two (power_of_two.h) and one IEEE
// multiplication rounded once, so every build on every processor and
// system holds the same bits.
#pragma once

#include <cstdint>

constexpr std::uint32_t kOperandSeed = 456;
constexpr int kOperandEntries = 1024;

void seedRandom(std::uint32_t seed);
// The next draw: bits 16 to 30 of the new state, 0 to 32767.
std::int32_t nextRandom();
// The same generator on a state of the caller's own.
std::int32_t nextRandom(std::uint32_t* state);

// Fills kOperandEntries operands of each precision from the seed.
void computeOperands(float* floats, double* doubles);
