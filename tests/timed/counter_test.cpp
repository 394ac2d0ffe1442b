// The platform's own counter, behind every figure: across a sleep of 200 ms
// it advances 200 ms, and it resolves a microsecond. A counter of the wrong
// clock (process time stands still in a sleep) or read at the wrong
// frequency is off by far more than the band.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/test_seam.h"

namespace {

double counterSecondsAcross(void (*wait)()) {
    const std::int64_t start = platform::readCounter();
    wait();
    const std::int64_t end = platform::readCounter();
    return double(end - start) / double(platform::counterFrequency());
}

// A loaded machine may wake the sleeper late: the best of three tries.
TEST(PlatformCounter, AdvancesTwoHundredMillisecondsAcrossASleepOfThem) {
    platform::seam::reset();
    double closest = 0.0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const double seconds = counterSecondsAcross(
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
        if (std::abs(seconds - 0.2) < std::abs(closest - 0.2)) closest = seconds;
    }
    EXPECT_GE(closest, 0.18);
    EXPECT_LE(closest, 0.22);
}

TEST(PlatformCounter, TwoReadsAMicrosecondApartDiffer) {
    platform::seam::reset();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const double seconds = counterSecondsAcross([] {
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::microseconds(1)) {
            }
        });
        ASSERT_GT(seconds, 0.0) << "attempt " << attempt;
    }
}

}  // namespace
