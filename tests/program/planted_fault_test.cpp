// Exit status 2 from the real process: a fault planted from outside, after
// the start phase has captured the references, reaches the report as ERR=1
// lines and the exit status as 2, with the run's figure still written.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "host_units.h"
#include "program_test.h"

namespace {

using namespace test_support;

using PlantedFault = ProgramTest;

TEST_F(PlantedFault, ChangedWorkBufferGivesErrorLinesAndExitStatusTwo) {
    if (sanitizedBuild()) GTEST_SKIP() << "the sanitizer's runtime must be the first preloaded";
    const std::string report = path("fault.txt");
    RunOptions options;
    options.environment = {std::string("LD_PRELOAD=") + WORK_BUFFER_FAULT_SHIM};
    ProgramRun run = runProgram(nativeCommand({"F", report, "K", "16", "SSE", "CACHE"}), options);
    EXPECT_EQ(run.exitStatus, 2) << run.standardError;
    const std::vector<std::string> lines = reportLines(readFile(report));
    ASSERT_GE(lines.size(), 7u) << "no ERR=1 line before the figure";
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expectedHeader("SSE"));
    for (std::size_t i = 5; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], "ERR=1") << i;
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("MF=[1-9][0-9]*"))) << lines.back();
}

// Test-only builds whose loops do less work than their calls count while
// every result stays right (references come from the same loops): a CACHE
// pass counter 16 bits wide, a CACHE walk over the first lap of chunks again
// and again, a RAM read pass over half the buffer. The loops' own counts
// catch them: ERR=1 lines, exit status 2, and a figure of 0, since the work
// of no call was counted.
TEST_F(PlantedFault, LoopsDoingLessThanCountedGiveErrorsAndNoWork) {
    if (sanitizedBuild()) GTEST_SKIP() << "the planted builds are not sanitized";
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        const char* figure;
        bool needsAvx;
    } cases[] = {
        // 4 KB: the call runs far more than 65 536 passes per chunk even on
        // a loaded machine, so the narrow counter shows.
        {PLANTED_CACHE_PASS_COUNTER_16_BITS, {"SSE", "CACHE", "K", "4"}, "MF=0", false},
        {PLANTED_CACHE_WALK_FIRST_LAP, {"SSE2", "CACHE", "K", "128"}, "MF=0", false},
        {PLANTED_CACHE_WALK_FIRST_LAP, {"AVX", "CACHE", "K", "64"}, "MF=0", true},
        {PLANTED_RAM_READ_HALF, {"SSE", "RAM", "K", "4096"}, "AV=0", false},
        {PLANTED_RAM_READ_HALF, {"AVXD", "RAM", "K", "4096"}, "AV=0", true},
    };
    for (const Case& c : cases) {
        const std::string line = [&] {
            std::string text = c.program;
            for (const std::string& argument : c.arguments) text += " " + argument;
            return text;
        }();
        SCOPED_TRACE(line);
        if (c.needsAvx && !hostUnits().avx) continue;
        const std::string report = path("planted.txt");
        std::vector<std::string> command = {c.program, "F", report, "T", "3"};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = runProgram(command);
        EXPECT_EQ(run.exitStatus, 2) << run.standardError;
        const std::vector<std::string> lines = reportLines(readFile(report));
        EXPECT_NE(std::find(lines.begin(), lines.end(), "ERR=1"), lines.end());
        EXPECT_TRUE(!lines.empty() && lines.back() == c.figure)
            << (lines.empty() ? "" : lines.back());
    }
}

}  // namespace
