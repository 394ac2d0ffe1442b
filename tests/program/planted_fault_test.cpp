// Exit status 2 from the real process: a fault planted from outside, after
// the start phase has captured the references, reaches the report as ERR=1
// lines and the exit status as 2, with the run's figure still written.
#include <gtest/gtest.h>

#include <regex>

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

}  // namespace
