// The built program with worker threads (P): whole runs of two workers in
// every scope and form this processor runs, and the threads themselves as
// /proc shows them during a tick: one per worker, each pinned to its own
// processor and raised to nice -20 where the system permits; none without P.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "program_test.h"
#include "run_fixture.h"
#include "worker_tasks.h"

namespace {

using namespace test_support;

class Workers : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (processorsAvailable() < 2)
            GTEST_SKIP() << "this process may run on one processor: P 2 is refused here "
                            "(the refusal table holds that case)";
    }
};

TEST_F(Workers, TwoWorkersInEveryScopeAndFormThatRunsHere) {
    const struct {
        const char* keyword;
        const char* mode;
    } forms[] = {{"SSE", "SSE"},   {"SSE2", "SSE2"},     {"3DNOW", "3DNow"},    {"AVX", "AVX"},
                 {"AVXD", "AVXD"}, {"AVX512", "AVX512"}, {"AVX512D", "AVX512D"}};
    int ran = 0;
    for (const auto& form : forms) {
        if (!refusedOnThisMachine(form.keyword).empty()) continue;
        for (const std::string scope : {"CPU", "CACHE", "RAM"}) {
            SCOPED_TRACE(std::string(form.keyword) + " " + scope);
            const std::string report = path(std::to_string(++ran) + ".txt");
            const ProgramRun run =
                runProgram(nativeCommand({"F", report, "P", "2", form.keyword, scope}));
            EXPECT_EQ(run.exitStatus, 0) << run.standardError;
            EXPECT_EQ(run.standardError, "");
            expectTwoWorkersMeasured(report, form.mode, scope);
        }
    }
    EXPECT_GE(ran, 3) << "SSE at least runs on every x86-64 processor";
}

// P 2: worker 1 chases, worker 2 reads its own buffer meanwhile; the
// chaser's NS, then the reader's AV.
TEST_F(Workers, LoadedLatencyWithTwoWorkers) {
    const std::string report = path("lat.txt");
    const ProgramRun run = runProgram(nativeCommand({"F", report, "K", "4096", "P", "2", "LAT"}));
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    std::vector<std::string> lines = reportLines(readFile(report));
    // CYC= where a peak form runs: the chaser's clock; the rest as elsewhere.
    if (lines.size() == 9u && lines[7].rfind("CYC=", 0) == 0) lines.erase(lines.begin() + 7);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1],
              "Memory latency of 2 threads: NS in nanoseconds per load, CYC in cycles per load, "
              "AV in MB/s.");
    EXPECT_EQ(lines[4], "Mode=LAT");
    EXPECT_EQ(lines[5], "Threads=2");
    EXPECT_TRUE(std::regex_match(lines[6], std::regex(R"(NS=[0-9]+\.[0-9]{2})"))) << lines[6];
    EXPECT_TRUE(std::regex_match(lines[7], std::regex("AV=[1-9][0-9]*"))) << lines[7];
}

// What /proc shows of the program's threads during a run with T 3: from
// the moment all `workers` worker tasks are there (at 1.5 s when none is
// expected), up to five samples 100 ms apart, kept while the run still had
// them. A loaded machine may start the run late or end it early; a sample
// is never taken from a run that has not started its workers or has ended.
// None at all when the workers never all appeared within 20 s.
std::function<void(int)> sampleThreads(int expected,
                                       std::vector<std::vector<WorkerThread>>* workers,
                                       std::vector<int>* tasks) {
    return [expected, workers, tasks](int processId) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(20);
        if (expected == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        while (expected > 0 && static_cast<int>(workerThreadsOf(processId).size()) < expected) {
            if (Clock::now() > giveUp || taskCount(processId) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int i = 0; i < 5; ++i) {
            const std::vector<WorkerThread> seen = workerThreadsOf(processId);
            const int count = taskCount(processId);
            // Fewer: the run has ended (a zombie keeps its first task only).
            if (static_cast<int>(seen.size()) < expected || count == 0) return;
            workers->push_back(seen);
            tasks->push_back(count);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
}

TEST_F(Workers, EachWorkerOnItsOwnProcessorAtRaisedPriority) {
    const int available = processorsAvailable();
    const bool root = geteuid() == 0;
    const struct {
        std::vector<std::string> keys;
        int workers;
    } cases[] = {{{"P", "2"}, 2}, {{"P", "0"}, available}, {{}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workers);
        std::vector<std::string> arguments{"F", path("threads.txt"), "T", "3", "SSE"};
        arguments.insert(arguments.end(), c.keys.begin(), c.keys.end());
        std::vector<std::vector<WorkerThread>> samples;
        std::vector<int> tasks;
        RunOptions options;
        options.whileRunning = sampleThreads(c.workers, &samples, &tasks);
        const ProgramRun run = runProgram(nativeCommand(arguments), options);
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        ASSERT_GE(samples.size(), 1u) << "the workers never all appeared";
        // A worker parks at its own priority between ticks, and one that
        // reached the deadline first waits for the other there: raised in
        // some sample, never at anything but -20 or the test's own nice.
        std::map<std::string, std::set<int>> nices;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The main thread and the workers, nothing else (a thread
            // sanitizer's runtime adds its own background thread).
            if (sanitizedBuild())
                EXPECT_LE(tasks[i], 2 + c.workers) << "sample " << i;
            else
                EXPECT_EQ(tasks[i], 1 + c.workers) << "sample " << i;
            ASSERT_EQ(static_cast<int>(samples[i].size()), c.workers) << "sample " << i;
            std::set<std::string> processors;
            for (const WorkerThread& worker : samples[i]) {
                EXPECT_TRUE(std::regex_match(worker.cpusAllowed, std::regex("[0-9]+")))
                    << worker.name << " may run on " << worker.cpusAllowed;
                processors.insert(worker.cpusAllowed);
                nices[worker.name].insert(worker.nice);
            }
            EXPECT_EQ(static_cast<int>(processors.size()), c.workers) << "one worker each";
        }
        const int own = getpriority(PRIO_PROCESS, 0);
        for (const auto& [name, seen] : nices) {
            if (root) {
                EXPECT_EQ(seen.count(-20), 1u) << name << " never ran raised";
            }
            for (int nice : seen) EXPECT_TRUE(nice == -20 || nice == own) << name << ": " << nice;
        }
    }
}

// Workers live on small stacks: under an address-space limit where one
// thread measures, two do as well; where the buffers do not fit, the
// message names every worker's buffer.
TEST_F(Workers, SmallStacksLeaveTheAddressSpaceToTheBuffers) {
    if (sanitizedBuild()) GTEST_SKIP() << "a sanitized program cannot start under a low RLIMIT_AS";
    RunOptions options;
    options.addressSpaceLimitMiB = 20;
    const std::string report = path("small.txt");
    ProgramRun run = runProgram(nativeCommand({"F", report, "P", "2", "SSE"}), options);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    expectTwoWorkersMeasured(report, "SSE", "CPU");
    options.addressSpaceLimitMiB = 48;
    run = runProgram(nativeCommand({"F", report, "P", "2", "K", "32768", "SSE", "RAM"}), options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(readFile(report), "MEM ERR=1\r\n");
    EXPECT_NE(run.standardError.find("2 x 32768 KB = 65536 KB"), std::string::npos)
        << run.standardError;
}

// As for one thread: a handled signal ends the run after the tick, with
// every line kept and no final line; SIGKILL at a random moment leaves
// whole lines only.
TEST_F(Workers, SignalsEndTheRunAfterTheTickAndKillLeavesWholeLines) {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        const std::string report = path("signal.txt");
        RunOptions options;
        options.whileRunning = signalAfter(1.5, signalNumber);
        const ProgramRun run =
            runProgram(nativeCommand({"F", report, "T", "30", "P", "2", "SSE", "RAM"}), options);
        EXPECT_EQ(run.killedBySignal, 0) << "died of the signal instead of ending its run";
        EXPECT_EQ(run.exitStatus, 128 + signalNumber) << run.standardError;
        EXPECT_LT(run.wallSeconds, 10.0);
        const std::vector<std::string> lines = reportLines(readFile(report));
        ASSERT_EQ(lines.size(), 10u);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
                  headerOfTwoWorkers("SSE"));
        EXPECT_EQ(lines[6], "MB=   16.78");
        EXPECT_EQ(lines[8], "MB=    8.39");
    }
    std::srand(static_cast<unsigned>(getpid()));
    const double moment = 0.2 + (std::rand() % 2300) / 1000.0;
    SCOPED_TRACE("SIGKILL after " + std::to_string(moment) + " s");
    const std::string report = path("killed.txt");
    RunOptions options;
    options.whileRunning = signalAfter(moment, SIGKILL);
    const ProgramRun run =
        runProgram(nativeCommand({"F", report, "T", "30", "P", "2", "SSE", "RAM"}), options);
    EXPECT_EQ(run.killedBySignal, SIGKILL);
    if (fileExists(report)) reportLines(readFile(report));  // whole CR LF lines only
}

}  // namespace
