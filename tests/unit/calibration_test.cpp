// Quotients that a 32-bit x87 build would round twice (once to the
// register's 64-bit mantissa, once to double) or not at all before a
// truncation: the repetition count and the stopwatch reading must come out
// as in a build with SSE arithmetic. The 32-bit build runs these too.
#include <gtest/gtest.h>

#include "platform/test_seam.h"
#include "run/run_state.h"
#include "workload/start_phase.h"

namespace {

TEST(Calibration, RepeatCountFromTheRoundedQuotient) {
    const struct {
        double seconds;
        int repeatCount;
    } cases[] = {
        {0.001, 1000},  // 1 / 0.001 is 999.99999999999999998 before rounding
        {0.002, 500},  {0.1, 10}, {0.3, 3}, {0.000999, 1024}, {1.5, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(calibratedRepeatCount(c.seconds), c.repeatCount) << c.seconds << " s";
}

std::int64_t counterNow = 0;
std::int64_t readCounterNow() {
    return counterNow;
}

// 2455 counts of a 1 GHz counter: the quotient rounded to 64 bits and then
// to double ends one unit in the last place above the once-rounded one. The
// counter stands where real ones do: across 2^32 (a reading kept in 32 bits
// fails there), and at 30 days of uptime.
TEST(Calibration, StopwatchReadingIsTheOnceRoundedQuotient) {
    platform::seam::useCounter(readCounterNow, 1'000'000'000);
    for (const std::int64_t start :
         {7'000'000'000LL, (1LL << 32) - 1000, 2'592'000'000'000'000LL}) {
        counterNow = start;
        restartStopwatch();
        counterNow += 2455;
        readStopwatch();
        EXPECT_EQ(runState.elapsedSeconds, 0x1.4981285e98e79p-19) << "from " << start;
    }
    platform::seam::reset();
}

}  // namespace
