// The operand tables are the same bits on every build: the x86-64, the
// 32-bit x87 and the ARM64 builds run these tests, and the Windows builds
// hold the same digest (tests/windows/operand_digest_test.cpp).
#include "workload/operand_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "operand_digest.h"
#include "workload/power_of_two.h"

namespace {

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(OperandValues, BothTablesMatchTheCheckedInDigest) {
    static float floats[kOperandEntries];
    static double doubles[kOperandEntries];
    computeOperands(floats, doubles);
    EXPECT_EQ(operandTablesDigest(floats, doubles, kOperandEntries), kOperandTablesDigest);
    // Entries whose power lies within 0.002 units in the last place of a
    // rounding midpoint: the first to move when the power is not the
    // nearest double.
    const struct {
        int entry;
        std::uint64_t bits;
    } nearMidpoint[] = {{29, 0x10CD9A283FEE30B3},
                        {429, 0x545B5DA7659AF1F0},
                        {584, 0x02B1AB900C7B0E0E},
                        {848, 0x5B8055D09FF6E035}};
    for (const auto& known : nearMidpoint)
        EXPECT_EQ(bitsOf(doubles[known.entry]), known.bits) << "entry " << known.entry;
}

// 2^(n / 8192) against the nearest doubles, worked out exactly (with
// integers: (2M - 1)^8192 < 2^(8192 x 53 + n) < (2M + 1)^8192).
TEST(PowerOfTwo, IsTheNearestDouble) {
    const struct {
        std::int32_t n;
        std::uint64_t bits;
    } cases[] = {
        {0, 0x3FF0000000000000},
        {8192, 0x4000000000000000},
        {-1022 * 8192, 0x0010000000000000},
        {1023 * 8192, 0x7FE0000000000000},
        {-120 * 8192, 0x3870000000000000},
        {4096, 0x3FF6A09E667F3BCD},
        {-4096, 0x3FE6A09E667F3BCD},
        {1, 0x3FF00058BA01FBA0},
        {8191, 0x3FFFFF4E8FD40081},
        {-1, 0x3FEFFF4E8FD40081},
        {8273415, 0x7F0EA95572122B9A},  // the largest exponent of the double table
    };
    for (const auto& c : cases) EXPECT_EQ(bitsOf(powerOfTwo(c.n)), c.bits) << "n = " << c.n;
}

}  // namespace
