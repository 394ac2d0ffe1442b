// Quotients that a 32-bit x87 build would round twice (once to the
// register's 64-bit mantissa, once to double) or not at all before a
// truncation: the repetition count, the stopwatch reading and the rate of a
// result line must come out as in a build with SSE arithmetic. The 32-bit build runs these too.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/test_seam.h"
#include "run/startup.h"
#include "run/tick.h"
#include "run_fixture.h"
#include "state/run_state.h"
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

class CounterRun : public test_support::RunFixture {};

// A counter without a frequency gives no time at all: start-up refuses with
// one line, before any report exists.
TEST_F(CounterRun, ZeroFrequencyIsRefused) {
    platform::seam::useCounter(readCounterNow, 0);
    const std::string line = "F " + reportPath() + " SSE";
    testing::internal::CaptureStderr();
    EXPECT_EQ(initialise(line.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "korvantbus: the system's high-resolution counter gives no frequency\n");
    EXPECT_FALSE(std::ifstream(reportPath()).is_open());
}

// 1280.8893309065816 MFLOP in 4585001 counts of a 3579545 Hz counter (the
// one older Windows counts with): the quotient lies just below 1000, a hair
// above the midpoint to the double below; rounded to 64 bits first it lands
// on that midpoint and then rounds up to 1000.
TEST_F(CounterRun, FinalLineTruncatesTheOnceRoundedQuotient) {
    test_support::useSteppingCounter(0.5);
    const std::string line = "F " + reportPath() + " T 1 SSE";
    ASSERT_EQ(initialise(line.c_str()), 1);
    ASSERT_EQ(startMeasurement(), 1);
    runState.lifecycle = Running;
    const double work = 0x1.4038eacc2dc5cp+10;
    // The tick's one kernel call adds the work of a call to this.
    firstWorker().totalMflop = work - firstWorker().callMflop;
    platform::seam::useCounter(readCounterNow, 3'579'545);
    counterNow = 4'585'001;
    runState.stopwatchStart = 0;
    runTick();
    ASSERT_EQ(runState.lifecycle, Finished);
    ASSERT_EQ(firstWorker().totalMflop, work);
    EXPECT_EQ(reportBody(), std::vector<std::string>{"MF=999"});
}

}  // namespace
