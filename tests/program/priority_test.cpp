// The priority raise of the ticks, seen from outside while the program
// runs: a run by root measures at nice -20, and a run by an unprivileged
// user, whose raise the system refuses, measures all the same at the
// priority it started with (the test's own).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "program_test.h"
#include "refusal_check.h"

namespace {

using namespace test_support;

// The nice value in /proc/<pid>/stat (field 19), or 99 when unreadable.
int niceOf(int processId) {
    const std::string stat = readFile("/proc/" + std::to_string(processId) + "/stat");
    const std::size_t commandEnd = stat.rfind(')');
    if (commandEnd == std::string::npos) return 99;
    std::istringstream fields(stat.substr(commandEnd + 2));  // from field 3 on
    std::string field;
    for (int number = 3; number <= 19 && fields >> field; ++number)
        if (number == 19) return std::stoi(field);
    return 99;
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
        const std::vector<std::string> lines = reportLines(readFile(report));
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_TRUE(std::regex_match(lines[5], std::regex("MF=[1-9][0-9]*"))) << lines[5];
        // Between two ticks the priority is restored for a moment: most
        // samples, not all, fall inside a tick.
        int atExpected = 0;
        for (int nice : samples) atExpected += nice == c.niceDuringTicks;
        EXPECT_GE(atExpected, 4) << "nice values while it ran: "
                                 << ::testing::PrintToString(samples);
    }
}

}  // namespace
