/*
 * Checks the random generator and the two operand tables built in the shared run state. The
 * generator tests seed it explicitly, because each draw depends on the ones before. The table
 * tests allocate first and fill second, then read the entries back through runState. Exact bits
 * are held for the first entries, range and position of the extremes for the whole tables, and one
 * test makes each allocation fail in turn.
 */
#include "workload/operand_tables.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/test_seam.h"
#include "run_fixture.h"

namespace {

using test_support::RunFixture;

// The overload follows the argument's type, and copying the bytes reads the representation without
// breaking aliasing rules. Comparing integers leaves no rounding tolerance.
std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(RandomGenerator, FirstDrawsOfSeed456) {
    seedRandom(kOperandSeed);
    // The first value follows from 456 x 214013 + 2531011 = 100120939, whose bits 16..30 are 1527.
    const std::int32_t expected[] = {1527, 26560, 8068, 30796, 26477, 146, 18619, 8168};
    for (std::int32_t draw : expected) EXPECT_EQ(nextRandom(), draw);
}

TEST(RandomGenerator, WrapsAndStaysWithin15Bits) {
    seedRandom(0xFFFFFFFFu);
    for (int i = 0; i < 100000; ++i) {
        std::int32_t draw = nextRandom();
        ASSERT_GE(draw, 0);
        ASSERT_LE(draw, 32767);
    }
    // (0xFFFFFFFF x 214013 + 2531011) mod 2^32 = 0x00235AC6: bits 16..30 are 0x23.
    seedRandom(0xFFFFFFFFu);
    EXPECT_EQ(nextRandom(), 35);
}

class OperandTables : public RunFixture {};

TEST_F(OperandTables, FirstEightEntriesHaveThePublishedBits) {
    // A fatal assertion, since filling needs the tables to exist.
    ASSERT_TRUE(allocateOperandTables());
    fillOperandTables();
    const std::uint32_t floatBits[] = {0x096BBD4E, 0x610A71CE, 0x0E99A29B, 0x1167224F,
                                       0x3B8DF1AB, 0x3F215B9F, 0x61563FE2, 0x2EBE2E88};
    const std::uint64_t doubleBits[] = {0x1FF33EB8DCCB5457, 0x487B59A3C48B2E05, 0x1000799CCABDCD0C,
                                        0x3A113BECB0568A5B, 0x4888A9931DFEE71E, 0x4D79D51770EB0533,
                                        0x34B8B96FAB85136D, 0x6A3AB916DE742E3C};
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(bitsOf(runState.floatOperands[j]), floatBits[j]) << "float entry " << j;
        EXPECT_EQ(bitsOf(runState.doubleOperands[j]), doubleBits[j]) << "double entry " << j;
    }
}

TEST_F(OperandTables, ExtremesAndRangesMatchTheTables) {
    ASSERT_TRUE(allocateOperandTables());
    fillOperandTables();
    const float* f = runState.floatOperands;
    const double* d = runState.doubleOperands;
    int floatsBelowOne = 0, doublesBelowOne = 0;
    int smallestFloat = 0, largestFloat = 0, smallestDouble = 0, largestDouble = 0;
    for (int j = 0; j < kTableEntries; ++j) {
        ASSERT_TRUE(std::isnormal(f[j]) && f[j] > 0) << j;
        ASSERT_TRUE(std::isnormal(d[j]) && d[j] > 0) << j;
        // The staging constants stay normal numbers of the table's precision.
        for (float scaled : {0.6f / f[j], 0.5f * f[j], -0.7f * f[j], 1.4f * f[j]})
            ASSERT_TRUE(std::isnormal(scaled)) << j;
        for (double scaled : {0.6 / d[j], 0.5 * d[j], -0.7 * d[j], 1.4 * d[j]})
            ASSERT_TRUE(std::isnormal(scaled)) << j;
        floatsBelowOne += f[j] < 1.0f;
        doublesBelowOne += d[j] < 1.0;
        // Strict comparisons keep the first index if equal extremes occur.
        if (f[j] < f[smallestFloat]) smallestFloat = j;
        if (f[j] > f[largestFloat]) largestFloat = j;
        if (d[j] < d[smallestDouble]) smallestDouble = j;
        if (d[j] > d[largestDouble]) largestDouble = j;
    }
    EXPECT_EQ(floatsBelowOne, 512);
    EXPECT_EQ(doublesBelowOne, 518);
    EXPECT_EQ(smallestFloat, 632);
    EXPECT_EQ(largestFloat, 569);
    EXPECT_EQ(smallestDouble, 284);
    EXPECT_EQ(largestDouble, 906);
    // The indices are written out, so these values are checked even when an extreme was found
    // elsewhere. The comparison allows four units in the last place.
    EXPECT_FLOAT_EQ(f[632], 2.1658429e-37f);
    EXPECT_FLOAT_EQ(f[569], 1.8204226e+36f);
    EXPECT_DOUBLE_EQ(d[284], 7.6541352548032e-305);
    EXPECT_DOUBLE_EQ(d[906], 8.853089675970866e+303);
}

// Whichever allocation fails (two operand tables, then the first worker's
// record and its two result tables), the blocks before it are freed once
// and nothing is left for shutdown to free again.
TEST_F(OperandTables, FailedAllocationFreesTheEarlierTables) {
    for (int failing = 1; failing <= 5; ++failing) {
        // Resetting first keeps one round's state out of the next. With failing = 4, both operand
        // tables and the worker's record already exist when the allocation fails.
        resetRunState();
        platform::seam::failAllocationNumber(failing);
        EXPECT_FALSE(allocateOperandTables()) << failing;
        EXPECT_EQ(runState.buffersAllocated, 0);
        EXPECT_EQ(runState.floatOperands, nullptr);
        EXPECT_EQ(runState.doubleOperands, nullptr);
        EXPECT_EQ(runState.workers[0], nullptr);
    }
}

}  // namespace
