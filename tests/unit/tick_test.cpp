// The tick and its stop rules, driven by a counter that the test sets, with
// the real SSE compute kernel doing the work.
#include "run/tick.h"

#include <signal.h>

#include "platform/platform.h"
#include "run/startup.h"
#include "run_fixture.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

int escapeQueries = 0;
std::int16_t escapeState = 0;
std::int16_t countedEscapeKey() {
    ++escapeQueries;
    return escapeState;
}

// On counters that stand where real ones do (run_fixture.h).
class Tick : public RunFixture, public ::testing::WithParamInterface<CounterOrigin> {
protected:
    // A measured CPU run ready for its first tick; every counter reading
    // after the start phase returns what the test scripts.
    void startRun(const std::string& line) {
        startCountersAt(GetParam());
        escapeQueries = 0;
        escapeState = 0;
        platform::seam::useEscapeKeyState(countedEscapeKey);
        useSteppingCounter(0.5);
        ASSERT_EQ(initialise(line.c_str()), 1);
        ASSERT_EQ(startMeasurement(), 1);
    }
    // The tick reads the counter once after each kernel call.
    void tickWithReadings(std::initializer_list<double> seconds) {
        useScriptedCounter(seconds);
        escapeQueries = 0;
        runState.stopwatchStart = counterAt(0.0);
        runTick();
    }
};

TEST_P(Tick, StartPhaseLeavesTheTickStateReset) {
    startRun("F " + reportPath() + " T 5 SSE");
    EXPECT_EQ(firstWorker().repeatCount, 2);  // the first call "took" 0.5 s
    EXPECT_EQ(firstWorker().referencePass, 1);
    EXPECT_EQ(runState.tickDeadline, 1.0);
    EXPECT_EQ(runState.reportDeadline, 60.0);
    EXPECT_EQ(firstWorker().totalMflop, 0.0);
    EXPECT_EQ(runState.errorTicks, 0);
}

TEST_P(Tick, CallsTheKernelUntilTheDeadlineAndSetsTheNext) {
    startRun("F " + reportPath() + " T 5 SSE");
    tickWithReadings({0.4, 0.9, 1.0, 7.0});
    EXPECT_EQ(counterReadings(), 3);  // equality ends the tick
    EXPECT_EQ(firstWorker().referencePass, 0);
    EXPECT_EQ(runState.tickDeadline, 2.0);
    EXPECT_DOUBLE_EQ(firstWorker().totalMflop, 3 * firstWorker().callMflop);
    EXPECT_EQ(runState.lifecycle, StartPending);  // not Finished
    EXPECT_TRUE(reportBody().empty());
}

struct StopCase {
    const char* name;
    int timeLimit;
    double tickDeadline, reportDeadline, reading;
    int errorTicksBefore;
    std::int16_t escapeAfter;
    bool finishes;
    int resultLines;
    double reportDeadlineAfter;
    int escapeQueriesExpected;
};

TEST_P(Tick, StopRulesAndIntermediateLines) {
    const StopCase cases[] = {
        {"time limit reached exactly", 10, 10.0, 60.0, 10.0, 0, 0, true, 1, 60.0, 1},
        {"time limit not reached", 10, 9.0, 60.0, 9.5, 0, 0, false, 0, 60.0, 1},
        {"no T: ends after the first tick", 0, 1.0, 60.0, 1.0, 0, 0, true, 1, 60.0, 1},
        {"report deadline equal: no line", 100, 60.0, 60.0, 60.0, 0, 0, false, 0, 60.0, 1},
        {"past the report deadline", 100, 60.0, 60.0, 60.5, 0, 0, false, 1, 120.0, 1},
        {"deadline grows by 60, not from now", 500, 190.0, 120.0, 190.0, 0, 0, false, 1, 180.0, 1},
        {"final line only when both", 61, 61.0, 60.0, 61.0, 0, 0, true, 1, 60.0, 1},
        {"Escape key changed", 100, 5.0, 60.0, 5.0, 0, 1, true, 1, 60.0, 1},
        {"five error ticks; key not asked", 100, 5.0, 60.0, 5.0, 5, 1, true, 1, 60.0, 0},
        {"four error ticks go on", 100, 5.0, 60.0, 5.0, 4, 0, false, 0, 60.0, 1},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        releaseRunState();
        resetRunState();
        const std::string timeKey = c.timeLimit ? " T " + std::to_string(c.timeLimit) : "";
        startRun("F " + reportPath() + timeKey + " SSE");
        runState.lifecycle = Running;
        runState.tickDeadline = c.tickDeadline;
        runState.reportDeadline = c.reportDeadline;
        runState.errorTicks = c.errorTicksBefore;
        escapeState = c.escapeAfter;
        tickWithReadings({c.reading});
        EXPECT_EQ(runState.lifecycle == Finished, c.finishes);
        EXPECT_EQ(firstWorker().workFloats == nullptr, c.finishes);  // freed at the end
        EXPECT_EQ(runState.reportDeadline, c.reportDeadlineAfter);
        EXPECT_EQ(escapeQueries, c.escapeQueriesExpected);
        flushReport(runState.reportFile);
        EXPECT_EQ(static_cast<int>(reportBody().size()), c.resultLines);
    }
}

// SIGCONT, as after Ctrl-Z and fg: the tick in which the run resumed holds
// the stop in its time, so neither its rules nor the first calls of a RAM
// run write a figure; the quit posted on resumption ends the run.
TEST_P(Tick, ResumedTickWritesNoFigure) {
    for (const char* keys : {"T 1 SSE", "SSE RAM"}) {
        SCOPED_TRACE(keys);
        releaseRunState();
        resetRunState();
        platform::seam::reset();
        startRun("F " + reportPath() + " " + keys);
        runState.lifecycle = Running;
        raise(SIGCONT);
        useSteppingCounter(0.5);
        runTick();
        EXPECT_EQ(runState.lifecycle, Running);
        flushReport(runState.reportFile);
        EXPECT_TRUE(reportBody().empty());
        const platform::Message waiting = platform::peekMessage();
        EXPECT_EQ(waiting.kind, platform::MessageKind::Quit);
        EXPECT_EQ(waiting.code, 148);
        EXPECT_NE(waiting.reason, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(CounterOrigins, Tick, ::testing::ValuesIn(kCounterOrigins));

}  // namespace
