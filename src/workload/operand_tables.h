// The operand tables: allocated once at start-up, filled with the values of
// operand_values.h.
#pragma once

#include "operand_values.h"

// Allocates the two operand tables and, without worker threads, the first
// worker's record; on failure frees those already allocated and returns
// false. Sets buffersAllocated once all are there.
bool allocateOperandTables();
void fillOperandTables();
