// The operand tables: 1024 single- and 1024 double-precision operands from a
// fixed seed, so every run on every machine works on the same values.
#pragma once

#include <cstdint>

constexpr std::uint32_t kOperandSeed = 456;

void seedRandom(std::uint32_t seed);
// The next draw: bits 16 to 30 of the new state, 0 to 32767.
std::int32_t nextRandom();
// The same generator on a state of the caller's own.
std::int32_t nextRandom(std::uint32_t* state);

// Allocates the two operand tables and, without worker threads, the first
// worker's record; on
// failure frees those already allocated and returns false. Sets
// buffersAllocated once all are there.
bool allocateOperandTables();
void fillOperandTables();
