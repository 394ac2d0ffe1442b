// A run with worker threads in the process: the real threads, pinned, and
// the real SSE kernel on each worker's own tables, driven by a counter that
// the test steps.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "kernels/kernel_table.h"
#include "platform/platform.h"
#include "platform/test_seam.h"
#include "program_runner.h"
#include "run/main_loop.h"
#include "run/startup.h"
#include "run/tick.h"
#include "run_fixture.h"
#include "worker_tasks.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

// A stepping counter that also notes how many threads the priority
// stand-in holds raised at each reading, the most of them.
std::atomic<int> mostRaisedThreads{0};
std::atomic<std::int64_t> countingReadings{0};
double countingStep = 0.0;
std::int64_t countingCounter() {
    const int raised = platform::seam::raisedThreads();
    int most = mostRaisedThreads;
    while (raised > most && !mostRaisedThreads.compare_exchange_weak(most, raised)) {
    }
    return static_cast<std::int64_t>(++countingReadings * countingStep * 1e9);
}
void useCountingCounter(double step) {
    countingStep = step;
    countingReadings = 0;
    mostRaisedThreads = 0;
    platform::seam::useCounter(countingCounter, 1000000000);
}

// A clock of each thread's own: every thread's n-th reading since the test
// began is n x its step, worker 1 stepping 0.25 s and worker 2 0.375 s (the
// main thread 0.5 s). So the workers read the clock at different times, and
// whichever opens the start barrier reads 0 there.
std::atomic<int> clockGeneration{0};
std::int64_t ownClock() {
    thread_local int seenGeneration = -1;
    thread_local int readings = 0;
    if (seenGeneration != clockGeneration) {
        seenGeneration = clockGeneration;
        readings = 0;
    }
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    const double step = std::strcmp(name, "korvantbus-w1") == 0   ? 0.25
                        : std::strcmp(name, "korvantbus-w2") == 0 ? 0.375
                                                                  : 0.5;
    return static_cast<std::int64_t>(readings++ * step * 1e9);
}

class Workers : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        if (processorsAvailable() < 2) GTEST_SKIP() << "one processor: P 2 is refused here";
        useSteppingCounter(0.25);
    }
    void startRun(const std::string& keys) {
        const std::string line = "F " + reportPath() + " " + keys;
        ASSERT_EQ(initialise(line.c_str()), 1);
        ASSERT_EQ(startMeasurement(), 1);
    }
};

// Each worker has a record of its own, allocated by itself, and the count
// of the longest first call; the header names the threads.
TEST_F(Workers, EachWorkerHasItsOwnRecordAndTheCommonCount) {
    startRun("P 2 SSE");
    ASSERT_EQ(runState.workerCount, 2);
    WorkerState* first = runState.workers[0];
    WorkerState* second = runState.workers[1];
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(runState.workers[2], nullptr);
    EXPECT_NE(first->workFloats, second->workFloats);
    EXPECT_NE(first->floatResults, second->floatResults);
    EXPECT_EQ(first->repeatCount, second->repeatCount);
    for (int j = 0; j < kTableEntries; ++j)
        ASSERT_EQ(first->floatReference[j], second->floatReference[j]) << j;
    flushReport(runState.reportFile);
    const std::vector<std::string> lines = reportLines(readFile(reportPath()));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[1],
              "SIMD throughput of 2 threads: MF in MFLOP/s, MB in 10^6 bytes, RW RO AV in MB/s.");
    EXPECT_EQ(lines[5], "Threads=2");
}

// A fault in one worker's references: its calls write the lines, the
// other's work counts all the same, the tick is an error tick and the run
// ends with exit status 2. Through the priority stand-in: each worker
// raises its own thread during the tick, and every raise is undone after it.
TEST_F(Workers, PlantedFaultInOneWorkerGivesItsLinesAndTheOtherCounts) {
    platform::seam::usePriorityStandIn(0);
    startRun("P 2 T 3 SSE");
    runState.workers[1]->floatReference[7] = std::nanf("");
    useCountingCounter(0.25);
    runTick();
    EXPECT_EQ(platform::seam::threadRaises(), 2) << "each worker raises its own thread";
    EXPECT_GE(mostRaisedThreads, 1) << "for the tick";
    EXPECT_EQ(platform::seam::raisedThreads(), 0) << "and lowers it after";
    EXPECT_EQ(platform::seam::priorityLevel(), 0) << "the process's half is back as well";
    // The SSE form counts no failures (only 3DNow!'s cache form does), so
    // this is no error tick, as without workers.
    EXPECT_EQ(runState.errorTicks, 0);
    EXPECT_GT(runState.workers[0]->totalMflop, 0.0);
    EXPECT_GT(runState.workers[1]->totalMflop, 0.0);
    flushReport(runState.reportFile);
    const std::vector<std::string> lines = reportLines(readFile(reportPath()));
    ASSERT_GT(lines.size(), 6u) << "no line after the header";
    const std::vector<std::string> body(lines.begin() + 6, lines.end());
    for (const std::string& line : body) EXPECT_EQ(line, "ERR=1");
    EXPECT_EQ(runState.reportFile.errorLines, static_cast<int>(body.size()));
    runState.lifecycle = Running;  // the start phase ran above
    EXPECT_EQ(runUntilQuit(), 2);
}

// The tick runs from the barrier's opening (0 s, whoever opens it) to the
// latest reading a worker kept: worker 2's first at or past 1 s, 1.125 s,
// not worker 1's 1.0 s nor anything the main thread reads. The figure is
// both workers' work over that span.
TEST_F(Workers, TickEndsAtTheLatestWorkersReadingAndCountsBothWorkersWork) {
    startRun("P 2 T 1 SSE");
    ++clockGeneration;
    platform::seam::useCounter(ownClock, 1000000000);
    restartStopwatch();
    runTick();
    EXPECT_EQ(runState.workerStart, 0.0);
    EXPECT_EQ(runState.workers[0]->lastReading, 1.0);
    EXPECT_EQ(runState.workers[1]->lastReading, 1.125);
    EXPECT_EQ(runState.elapsedSeconds, 1.125);
    const double work = runState.workers[0]->totalMflop + runState.workers[1]->totalMflop;
    EXPECT_GT(runState.workers[0]->totalMflop, 0.0);
    EXPECT_GT(runState.workers[1]->totalMflop, 0.0);
    flushReport(runState.reportFile);
    const std::vector<std::string> lines = reportLines(readFile(reportPath()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "MF=" + std::to_string(static_cast<int>(work / 1.125)));
}

// A clock that stands still except where time passes outside the program's
// control: each call of the stand-in kernel lasts 1 ms, and a reading by
// another thread than the last reading's costs 1 ms (the wake-up between
// one thread's release and another's start).
std::atomic<std::int64_t> callClockNanoseconds{0};
std::atomic<pthread_t> lastReader{};
std::int64_t callClock() {
    if (!pthread_equal(lastReader.exchange(pthread_self()), pthread_self()))
        callClockNanoseconds += 1000000;
    return callClockNanoseconds;
}
int ramKernelOfOneMillisecond(WorkerState& worker) {
    memoryKernelSse(worker);
    callClockNanoseconds += 1000000;
    return 1;
}

// The RAM run's first two calls with one worker give the lines of the run
// without P: each is timed from the worker's own readings around its call,
// not from when the main thread released it or saw it park.
TEST_F(Workers, OneWorkersRamCallsGiveTheLinesOfTheRunWithoutWorkers) {
    std::vector<std::string> bodies[2];
    const char* keys[] = {"T 1 SSE RAM K 64", "P 1 T 1 SSE RAM K 64"};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(keys[run]);
        releaseRunState();
        resetRunState();
        startRun(keys[run]);
        useStandInKernel(runState.testKind, ramKernelOfOneMillisecond);
        lastReader = pthread_self();
        platform::seam::useCounter(callClock, 1000000000);
        restartStopwatch();
        runTick();
        restoreKernels();
        flushReport(runState.reportFile);
        const std::vector<std::string> lines = reportLines(readFile(reportPath()));
        // MB=, RW=, MB=, RO= after the header (whose length differs).
        const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("MB=", 0) == 0;
        });
        ASSERT_GE(lines.end() - first, 4);
        bodies[run].assign(first, first + 4);
    }
    EXPECT_EQ(bodies[0], bodies[1]);
    EXPECT_EQ(bodies[1][1], "RW=131") << "0.131 MB in 1 ms";
}

// A clock that moves only while the RAM kernel works: 5 ms for each pass
// over the buffer, reading or writing. Write calls are counted.
std::atomic<std::int64_t> passClockNanoseconds{0};
std::atomic<int> writeCalls{0};
std::int64_t passClock() {
    return passClockNanoseconds;
}
int ramKernelOfFiveMillisecondPasses(WorkerState& worker) {
    const bool writes = worker.ramPhase == 7;
    memoryKernelSse(worker);
    if (writes) ++writeCalls;
    passClockNanoseconds += (worker.repeatCount + (writes ? 1 : 0)) * 5000000LL;
    return 1;
}

// A RAM run with one worker makes its calls about 1/256 s long where the
// run without P makes them a second long, 200 passes; its buffer is still
// written as often per pass read, so both measure the same mix of writes
// and reads: 10 writes in 60 s either way, not one in every six calls.
TEST_F(Workers, OneWorkersShortRamCallsWriteAsOftenAsTheRunWithoutWorkers) {
    int writes[2] = {};
    const char* keys[] = {"T 60 SSE RAM K 64", "P 1 T 60 SSE RAM K 64"};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(keys[run]);
        releaseRunState();
        resetRunState();
        passClockNanoseconds = 0;
        platform::seam::useCounter(passClock, 1000000000);
        const std::string line = "F " + reportPath() + " " + keys[run];
        ASSERT_EQ(initialise(line.c_str()), 1);
        useStandInKernel(runState.testKind, ramKernelOfFiveMillisecondPasses);
        ASSERT_EQ(startMeasurement(), 1);
        writeCalls = 0;
        runState.lifecycle = Running;
        while (runState.lifecycle == Running) runTick();
        restoreKernels();
        writes[run] = writeCalls;
    }
    EXPECT_EQ(writes[0], 10);
    EXPECT_NEAR(writes[1], writes[0], 1);
}

bool onLastWorker() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::strcmp(name, "korvantbus-w2") == 0;
}

// A compute kernel's accumulators changed on the last worker alone: its
// first call parts from the model, so nothing is measured, whichever worker
// it is.
TEST_F(Workers, ModelDisagreementOnTheLastWorkerAloneStopsTheStart) {
    platform::seam::useAccumulatorHook([](void* area, int, int) {
        if (onLastWorker()) static_cast<float*>(area)[0] += 1.0f;
    });
    const std::string line = "F " + reportPath() + " P 2 SSE";
    ASSERT_EQ(initialise(line.c_str()), 1);
    StartPhaseFailure failure;
    EXPECT_EQ(startMeasurement(&failure), 0);
    EXPECT_TRUE(runState.checkFailedBeforeMeasuring);
    EXPECT_NE(std::string(failure.reason), "");
    const std::vector<std::string> lines = reportLines(readFile(reportPath()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ERR=1");
}

// A failure counted by the last worker's calls alone makes the tick an
// error tick; the first worker's work counts all the same.
TEST_F(Workers, FailuresOfTheLastWorkerAloneMakeAnErrorTick) {
    startRun("P 2 T 10 SSE");
    useStandInKernel(runState.testKind, [](WorkerState& worker) {
        computeKernelSse(worker);
        if (onLastWorker()) {
            worker.errorCount = 1;
            recordErrorLine(worker, false);
        }
        return 1;
    });
    runTick();
    restoreKernels();
    EXPECT_EQ(runState.errorTicks, 1);
    EXPECT_GT(runState.workers[0]->totalMflop, 0.0);
    EXPECT_GT(runState.reportFile.errorLines, 0);
}

// With workers each holds a buffer of K, and the message says so.
TEST_F(Workers, MemoryFailureNamesEveryWorkersBuffer) {
    const std::string line = "F " + reportPath() + " P 2 SSE RAM K 1024";
    ASSERT_EQ(initialise(line.c_str()), 1);
    platform::seam::failAllocationNumber(1);
    StartPhaseFailure failure;
    EXPECT_EQ(startMeasurement(&failure), 0);
    EXPECT_STREQ(failure.reason,
                 "cannot allocate a work buffer for each of 2 workers, 2 x 1024 KB = 2048 KB; the "
                 "report says MEM ERR=1");
    EXPECT_EQ(reportLines(readFile(reportPath())), std::vector<std::string>{"MEM ERR=1"});
}

// RAM with workers: each worker raises its own thread for each of the two
// rounds and for the tick after them, and lowers it again every time.
TEST_F(Workers, EveryRaiseInTheRamRoundsAndTheTickIsUndone) {
    platform::seam::usePriorityStandIn(0);
    startRun("P 2 T 3 SSE RAM K 64");
    useCountingCounter(0.25);
    runTick();
    EXPECT_EQ(platform::seam::threadRaises(), 6) << "two rounds and a tick, two workers each";
    EXPECT_GE(mostRaisedThreads, 1);
    EXPECT_EQ(platform::seam::raisedThreads(), 0) << "every raise undone";
    EXPECT_EQ(platform::seam::priorityLevel(), 0) << "the process's half is back as well";
    EXPECT_GT(runState.workers[0]->totalMegabytes, 0.0);
    EXPECT_GT(runState.workers[1]->totalMegabytes, 0.0);
}

}  // namespace
