/*
 * Checks at compile time that the operand tables header stands alone, included first.
 */
#include "workload/operand_tables.h"

#include <gtest/gtest.h>

TEST(Placeholder, Builds) { SUCCEED(); }
