// A run of 130 seconds as a controlling program sees it, in a moment: the
// real kernels, a stand-in counter that steps half a second per reading,
// and after every tick the report read through a separate open of the file,
// without any sync. Each interim line must be there as soon as it is due,
// holding the running average of all work counted since measuring began,
// and so must the final line; the priority must be back after every tick.
#include <cmath>
#include <string>
#include <vector>

#include "platform/test_seam.h"
#include "run/startup.h"
#include "run/tick.h"
#include "run_fixture.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

constexpr double kStep = 0.5;  // seconds per counter reading
constexpr int kStartLevel = 5;

// What the counter sees: each reading in a tick follows one kernel call,
// whose work the kernel left in callMflop or callMegabytes. A RAM call is
// told by the phase it moved on; the average starts at the restart after
// the second call, the first reading that sees phase 2.
struct CounterWatch {
    bool ram = false;
    bool ticking = false;
    std::int64_t readings = 0;
    double lastSeconds = 0.0;
    double averageStart = 0.0;
    double work = 0.0;
    int lastPhase = 0;
    std::vector<int> levelsOutsideTicks, levelsInTicks;
} watch;

std::int64_t watchingCounter() {
    const double seconds = ++watch.readings * kStep;
    (watch.ticking ? watch.levelsInTicks : watch.levelsOutsideTicks)
        .push_back(platform::seam::priorityLevel());
    if (watch.ticking && !watch.ram) {
        watch.work += firstWorker().callMflop;
    } else if (watch.ticking && firstWorker().ramPhase != watch.lastPhase) {
        if (watch.lastPhase == 1) watch.averageStart = seconds;
        if (watch.lastPhase >= 2) watch.work += firstWorker().callMegabytes;
        watch.lastPhase = firstWorker().ramPhase;
    }
    watch.lastSeconds = seconds;
    return counterAt(seconds);
}

struct LongRun {
    const char* keys;            // after F report T 130
    const char* key;             // of the interim and final lines
    std::size_t firstCallLines;  // RAM: MB, RW, MB, RO before the averages
};

void PrintTo(const LongRun& run, std::ostream* out) {
    *out << run.keys;
}

class LongRunReport : public RunFixture, public ::testing::WithParamInterface<LongRun> {};

TEST_P(LongRunReport, InterimAndFinalLinesAreOnDiskWhenDueWithTheRunningAverage) {
    const LongRun& c = GetParam();
    startCountersAt(kThirtyDaysOfUptime);
    watch = CounterWatch{};
    watch.ram = c.firstCallLines > 0;
    useCounterFunction(watchingCounter);
    platform::seam::useEscapeKeyState(untouchedEscapeKey);
    platform::seam::usePriorityStandIn(kStartLevel);
    const std::string line = "F " + reportPath() + " T 130 " + c.keys;
    ASSERT_EQ(initialise(line.c_str()), 1);
    ASSERT_EQ(startMeasurement(), 1);
    runState.lifecycle = Running;
    watch.averageStart = watch.lastSeconds;  // the restart that ends the start phase
    watch.ticking = true;

    std::vector<std::string> expected;  // interim and final lines due so far
    double nextDue = 60.0;
    int ticks = 0;
    while (runState.lifecycle == Running && ticks < 200) {
        runTick();
        ++ticks;
        EXPECT_EQ(platform::seam::priorityLevel(), kStartLevel) << "after tick " << ticks;
        const double elapsed = watch.lastSeconds - watch.averageStart;
        const bool last = runState.lifecycle == Finished;
        if (last || elapsed > nextDue) {
            if (!last) nextDue += 60.0;
            expected.push_back(c.key + std::to_string(static_cast<long>(watch.work / elapsed)));
        }
        std::vector<std::string> body = reportBody();
        if (c.firstCallLines > 0 && body.size() >= c.firstCallLines) {
            const char* keys[] = {"MB=", "RW=", "MB=", "RO="};
            for (std::size_t i = 0; i < c.firstCallLines; ++i)
                EXPECT_EQ(body[i].rfind(keys[i], 0), 0u) << body[i];
            body.erase(body.begin(), body.begin() + c.firstCallLines);
        }
        ASSERT_EQ(body.size(), expected.size()) << "after tick " << ticks << " at " << elapsed
                                                << " s: " << ::testing::PrintToString(reportBody());
        for (std::size_t i = 0; i < body.size(); ++i) {
            // The expectation sums the calls' work in another order: one
            // unit apart at most, where the quotient falls on an integer.
            const long value = std::stol(body[i].substr(3));
            const long wanted = std::stol(expected[i].substr(3));
            EXPECT_EQ(body[i].substr(0, 3), c.key);
            EXPECT_LE(std::labs(value - wanted), 1) << body[i] << " is not " << expected[i];
        }
    }
    EXPECT_EQ(runState.lifecycle, Finished);
    EXPECT_EQ(expected.size(), 3u) << "two interim lines and the final one";
    for (int level : watch.levelsOutsideTicks) EXPECT_EQ(level, kStartLevel) << "calibration";
    for (int level : watch.levelsInTicks) EXPECT_EQ(level, -20) << "inside a tick";
}

INSTANTIATE_TEST_SUITE_P(EveryScope, LongRunReport,
                         ::testing::Values(LongRun{"SSE", "MF=", 0},
                                           LongRun{"K 16 SSE2 CACHE", "MF=", 0},
                                           LongRun{"K 64 SSE RAM", "AV=", 4}),
                         [](const ::testing::TestParamInfo<LongRun>& info) {
                             const std::string keys = info.param.keys;
                             return keys.find(' ') == std::string::npos
                                        ? std::string("CPU")
                                        : keys.substr(keys.rfind(' ') + 1);
                         });

}  // namespace
