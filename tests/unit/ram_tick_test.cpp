// Ticks of a RAM run, driven by a counter that the test sets, with the real
// SSE memory kernel doing the work: the phase cycle, the lines after the
// first two calls and the recalibration after the second.
#include <string>
#include <vector>

#include "platform/test_seam.h"
#include "run/startup.h"
#include "run/tick.h"
#include "run_fixture.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

// On counters that stand where real ones do (run_fixture.h).
class RamTick : public RunFixture, public ::testing::WithParamInterface<CounterOrigin> {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        startCountersAt(GetParam());
    }
    void startRun(const std::string& keys) {
        platform::seam::useEscapeKeyState(untouchedEscapeKey);
        const std::string line = "F " + reportPath() + " " + keys + " SSE RAM";
        ASSERT_EQ(initialise(line.c_str()), 1);
        ASSERT_EQ(startMeasurement(), 1);
        runState.lifecycle = Running;
    }
};

// What each kernel call did, seen from the counter: the tick reads it at
// least once after every call, and every call moves ramPhase on.
std::vector<int> phasesPerformed;
std::vector<bool> callWrote;
int lastPhase = 0;
int lastRamOffset = 0;
std::int64_t readings = 0;

std::int64_t tenSecondsPerReadingWatchingCalls() {
    if (firstWorker().ramPhase != lastPhase) {
        phasesPerformed.push_back(lastPhase);
        callWrote.push_back(firstWorker().ramOffset != lastRamOffset);
        lastPhase = firstWorker().ramPhase;
        lastRamOffset = firstWorker().ramOffset;
    }
    return counterAt(++readings * 10.0);
}

// Phases 0, 1, then 2 to 7 over and over; calls 1, 8, 14 and 20 write.
// The lines of the first two calls wait in the stream for the first flush.
TEST_P(RamTick, PhaseCycleAndItsWritePhases) {
    phasesPerformed.clear();
    callWrote.clear();
    lastPhase = lastRamOffset = 0;
    readings = 0;
    useCounterFunction(tenSecondsPerReadingWatchingCalls);
    startRun("K 4 T 100000");
    int ticks = 0;
    while (phasesPerformed.size() < 20 && ticks < 40) {
        runTick();
        ++ticks;
        if (ticks == 2) {
            EXPECT_TRUE(reportBody().empty()) << "nothing flushed yet";
        }
    }
    const std::vector<int> expectedPhases = {0, 1, 2, 3, 4, 5, 6, 7, 2, 3,
                                             4, 5, 6, 7, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(phasesPerformed, expectedPhases);
    for (std::size_t call = 0; call < callWrote.size(); ++call) {
        const bool writePhase = call == 0 || call == 7 || call == 13 || call == 19;
        EXPECT_EQ(callWrote[call], writePhase) << "call " << call + 1;
    }
    EXPECT_EQ(firstWorker().repeatCount, 1) << "the second call 'took' 20 s";
    const std::vector<std::string> body = reportBody();
    ASSERT_GE(body.size(), 5u);
    const std::vector<std::string> firstCalls(body.begin(), body.begin() + 4);
    EXPECT_EQ(firstCalls, (std::vector<std::string>{"MB=    0.01", "RW=0", "MB=    0.00", "RO=0"}));
    for (std::size_t i = 4; i < body.size(); ++i) EXPECT_EQ(body[i].rfind("AV=", 0), 0u);
}

struct Recalibration {
    double secondCallSeconds;
    int repeatCount;
    const char* readOnlyLine;
    const char* averageLine;  // the third call's megabytes over 9 s
};

// The count for the third call on comes from the second call's time. The
// counter: start phase, the first call (read, restart), the second (read,
// restart), the third (past the tick's end).
TEST_P(RamTick, SecondCallRecalibratesTheRepeatCount) {
    const Recalibration cases[] = {
        {0.0, 1024, "RO=2147483647", "AV=119"},
        {0.0005, 1024, "RO=2097", "AV=119"},
        {0.000999, 1024, "RO=1049", "AV=119"},
        {0.001, 1000, "RO=1048", "AV=116"},
        {0.0011, 909, "RO=953", "AV=105"},
        {0.3, 3, "RO=3", "AV=0"},
        {1.5, 1, "RO=0", "AV=0"},
        {2.5, 1, "RO=0", "AV=0"},
    };
    for (const Recalibration& c : cases) {
        SCOPED_TRACE("second call of " + std::to_string(c.secondCallSeconds) + " s");
        releaseRunState();
        resetRunState();
        const double end = 0.25 + c.secondCallSeconds;
        useScriptedCounter({0.0, 0.25, 0.25, end, end, end + 9.0});
        startRun("K 1024");
        runTick();
        EXPECT_EQ(counterReadings(), 6);
        EXPECT_EQ(firstWorker().repeatCount, c.repeatCount);
        EXPECT_DOUBLE_EQ(firstWorker().callMegabytes, c.repeatCount * 1.048576);
        EXPECT_EQ(runState.lifecycle, Finished) << "no T: one tick";
        const std::vector<std::string> body = reportBody();
        ASSERT_EQ(body.size(), 5u);
        EXPECT_EQ(body[0], "MB=    2.10");
        EXPECT_EQ(body[1], "RW=8");  // 2.097152 MB in 0.25 s
        EXPECT_EQ(body[2], "MB=    1.05");
        EXPECT_EQ(body[3], c.readOnlyLine);
        EXPECT_EQ(body[4], c.averageLine);
    }
}

// RW and RO of every form this processor runs, pinned with a counter that
// steps 1 ms per reading: the first call writes and reads 64 KB (0.13 MB)
// in 1 ms; the second reads it once (0.07 MB) in 1 ms. Every tick is cut
// to one call.
TEST_P(RamTick, FirstTwoCallsGiveTheirRatesInEveryForm) {
    for (const std::string form : {"SSE", "SSE2", "AVX", "AVXD", "AVX512", "AVX512D"}) {
        if (!refusedOnThisMachine(form).empty()) continue;  // this processor lacks it
        SCOPED_TRACE(form);
        releaseRunState();
        resetRunState();
        platform::seam::useEscapeKeyState(untouchedEscapeKey);
        useSteppingCounter(0.001);
        const std::string line = "F " + reportPath() + " K 64 T 100 " + form + " RAM";
        ASSERT_EQ(initialise(line.c_str()), 1);
        ASSERT_EQ(startMeasurement(), 1);
        runState.lifecycle = Running;
        for (int call = 0; call < 2; ++call) {
            runState.tickDeadline = 0.0;
            runTick();
        }
        flushReport(runState.reportFile);
        EXPECT_EQ(reportBody(),
                  (std::vector<std::string>{"MB=    0.13", "RW=131", "MB=    0.07", "RO=65"}));
    }
}

INSTANTIATE_TEST_SUITE_P(CounterOrigins, RamTick, ::testing::ValuesIn(kCounterOrigins));

}  // namespace
