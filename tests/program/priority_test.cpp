// The priority raise of the ticks, seen from outside while the program
// runs: a run by root measures at nice -20, and a run by an unprivileged
// user, whose raise the system refuses, measures all the same at the
// priority it started with (the test's own).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "program_test.h"
#include "refusal_check.h"
#include "worker_tasks.h"

namespace {

using namespace test_support;

// The nice value in /proc/<pid>/stat, or 99 when unreadable.
int niceOf(int processId) {
    return niceOfTask("/proc/" + std::to_string(processId));
}

// Samples from 1.2 s on, inside the second tick of a run with T 2.
std::function<void(int)> sampleNice(std::vector<int>* samples) {
    return [samples](int processId) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        for (int i = 0; i < 6; ++i) {
            samples->push_back(niceOf(processId));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
}

// The process state in /proc/<pid>/stat (field 3): 'Z' once it has exited
// and waits for the runner.
char stateOf(int processId) {
    const std::string stat = readFile("/proc/" + std::to_string(processId) + "/stat");
    const std::size_t commandEnd = stat.rfind(')');
    return commandEnd == std::string::npos || commandEnd + 2 >= stat.size() ? '?'
                                                                            : stat[commandEnd + 2];
}

using Priority = ProgramTest;

TEST_F(Priority, TicksRunAtTheHighestPriorityTheSystemGrants) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run both as root and as nobody";
    chmod(directory.c_str(), 0777);
    const struct {
        const char* name;
        bool unprivileged;
        int niceDuringTicks;
    } cases[] = {{"root", false, -20}, {"nobody", true, niceOf(getpid())}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = path(std::string(c.name) + ".txt");
        std::vector<std::string> command = nativeCommand({"F", report, "T", "2", "SSE"});
        if (c.unprivileged) command = asNobody(command);
        std::vector<int> samples;
        RunOptions options;
        options.whileRunning = sampleNice(&samples);
        ProgramRun run = runProgram(command, options);
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        EXPECT_TRUE(isHeaderAndOneFigure(report, "SSE"));
        // Between two ticks the priority is restored for a moment: most
        // samples, not all, fall inside a tick.
        int atExpected = 0;
        for (int nice : samples) atExpected += nice == c.niceDuringTicks;
        EXPECT_GE(atExpected, 4) << "nice values while it ran: "
                                 << ::testing::PrintToString(samples);
    }
}

// Outside the ticks the priority is the one the run started with: during
// the calibration (the header is flushed just before it), and after the run,
// read from the exited process before the runner collects it.
TEST_F(Priority, CalibrationAndTheEndRunAtTheStartingPriority) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be granted the raise at all";
    const int startNice = niceOf(getpid());
    const std::string report = path("outside.txt");
    const std::size_t headerBytes = 5 * 2 + [] {
        std::size_t bytes = 0;
        for (const std::string& line : expectedHeader("SSE")) bytes += line.size();
        return bytes;
    }();
    std::vector<int> duringCalibration;
    int afterTheRun = 99;
    RunOptions options;
    options.whileRunning = [&](int processId) {
        for (int poll = 0; poll < 2000 && readFile(report).size() < headerBytes; ++poll)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 5; ++i) {
            duringCalibration.push_back(niceOf(processId));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int poll = 0; poll < 10000 && stateOf(processId) != 'Z'; ++poll)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        afterTheRun = niceOf(processId);
    };
    // K 4096: a calibration call of this CACHE size lasts about a second.
    ProgramRun run = runProgram(nativeCommand({"F", report, "K", "4096", "SSE", "CACHE"}), options);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_TRUE(isHeaderAndOneFigure(report, "SSE"));
    EXPECT_EQ(duringCalibration, std::vector<int>(5, startNice));
    EXPECT_EQ(afterTheRun, startNice);
}

}  // namespace
