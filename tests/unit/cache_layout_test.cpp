// The chunked work buffer of a CACHE run, element by element, against the
// correctly rounded constants of each chunk's operand window.
#include "workload/cache_layout.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "run/command_line.h"
#include "run_fixture.h"
#include "workload/operand_tables.h"

namespace {

using test_support::releaseRunState;
using test_support::RunFixture;

template <typename T>
bool sameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Single precision: the exact quotient or product, rounded once to float.
// A double holds a product of two floats exactly and rounds a quotient so
// closely that its rounding to float is still the correct one.
float expectedConstant(int quarter, float x) {
    const double exact[] = {static_cast<double>(0.6f) / x, static_cast<double>(0.5f) * x,
                            static_cast<double>(-0.7f) * x, static_cast<double>(1.4f) * x};
    return static_cast<float>(exact[quarter]);
}
double expectedConstant(int quarter, double x) {
    const double rounded[] = {0.6 / x, 0.5 * x, -0.7 * x, 1.4 * x};
    return rounded[quarter];
}

struct LayoutCase {
    const char* keyword;
    const char* kilobytes;
    int window;      // W
    int chunks;      // chunks that fill the buffer
    int lastWindow;  // where the last chunk's window starts
};

class CacheLayout : public RunFixture {
protected:
    // The tables and the configuration of a real start-up; the work buffer
    // gets one chunk more than the layout may fill, as a guard.
    void configure(const LayoutCase& c) {
        releaseRunState();
        resetRunState();
        runState.cpuHasSse = runState.osRunsSse = 1;
        runState.cpuHasSse2 = runState.osRunsSse2 = 1;
        runState.cpuHas3dNow = 1;
        const std::string line = std::string("F r K ") + c.kilobytes + " " + c.keyword + " CACHE";
        StartupFailure failure;
        ASSERT_TRUE(configureFromCommandLine(line.c_str(), &failure)) << failure.reason;
        ASSERT_TRUE(allocateOperandTables());
        fillOperandTables();
    }

    template <typename Element>
    void checkLayout(const LayoutCase& c, Element*& work, const Element* operands) {
        const int chunkElements = 4 * c.window;
        const int elements = c.chunks * chunkElements;
        ASSERT_EQ(runState.blockCount * 1024, elements);
        Element guard;
        std::memset(&guard, 0xA5, sizeof guard);
        work = static_cast<Element*>(
            platform::allocateAligned((elements + chunkElements) * sizeof guard));
        for (int i = 0; i < elements + chunkElements; ++i) work[i] = guard;

        layOutCacheChunks(firstWorker());

        for (int k = 0; k < c.chunks; ++k) {
            const int window = (c.window * k) % kTableEntries;
            if (k == c.chunks - 1) {
                EXPECT_EQ(window, c.lastWindow);
            }
            for (int q = 0; q < 4; ++q) {
                for (int i = 0; i < c.window; ++i) {
                    const Element expected = expectedConstant(q, operands[window + i]);
                    const Element actual = work[k * chunkElements + q * c.window + i];
                    ASSERT_TRUE(sameBits(actual, expected))
                        << "chunk " << k << " quarter " << q << " element " << i << ": " << actual
                        << " instead of " << expected;
                }
            }
        }
        for (int i = elements; i < elements + chunkElements; ++i)
            ASSERT_TRUE(sameBits(work[i], guard)) << "written past the buffer at " << i;
    }
};

// 4 KB holds 8 chunks in SSE and SSE2 (half a block of doubles) and 16 in
// 3DNow!; 64 KB and 4096 KB take the window round the table and back to 0
// many times.
TEST_F(CacheLayout, ChunksFollowTheirWindowsRoundTheTable) {
    const LayoutCase cases[] = {
        {"SSE", "4", 32, 8, 224},       {"SSE2", "4", 16, 8, 112},
        {"3DNOW", "4", 16, 16, 240},    {"SSE", "64", 32, 128, 992},
        {"SSE2", "64", 16, 128, 1008},  {"3DNOW", "64", 16, 256, 1008},
        {"SSE", "4096", 32, 8192, 992}, {"SSE2", "4096", 16, 8192, 1008},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " K " + c.kilobytes);
        configure(c);
        if (HasFatalFailure()) return;
        if (runState.usesDoubles)
            checkLayout(c, firstWorker().workDoubles, runState.doubleOperands);
        else
            checkLayout(c, firstWorker().workFloats, runState.floatOperands);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
