// How a measured run ends: signals post a quit that ends it after the
// current tick; without a terminal nothing ends it early (the terminal
// itself is in terminal_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "program_runner.h"

namespace {

using namespace test_support;

class RunControl : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override { removeTree(directory); }
    std::string directory;
};

bool isResultLine(const std::string& line) {
    return std::regex_match(line, std::regex("MF=[0-9]+"));
}

TEST_F(RunControl, ArgumentsMayComeAsOneOrMany) {
    const std::string report = directory + "/One.Txt";
    ProgramRun run = runProgram(nativeCommand({"f " + report + ",sse2"}));
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    std::vector<std::string> lines = reportLines(readFile(report));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "Mode=SSE2");
    EXPECT_TRUE(isResultLine(lines[5]));
}

// The quit arrives mid-run; the program finishes its tick, writes no final
// line, keeps every line written and exits with 128 + the signal.
TEST_F(RunControl, SignalsEndTheRunAfterTheTick) {
    const struct {
        const char* signal;
        int exitStatus;
    } cases[] = {{"TERM", 143}, {"INT", 130}, {"HUP", 129}};
    for (const auto& c : cases) {
        const std::string report = directory + "/" + c.signal + ".txt";
        const std::string script = "'" + nativeProgramPath() + "' F '" + report +
                                   "' T 30 SSE & pid=$!; sleep 1.5; kill -" + c.signal +
                                   " $pid; wait $pid";
        const auto start = std::chrono::steady_clock::now();
        ProgramRun run = runProgram({"bash", "-c", script});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.signal << run.standardError;
        EXPECT_LT(seconds, 10.0) << c.signal;
        std::vector<std::string> lines = reportLines(readFile(report));
        ASSERT_EQ(lines.size(), 5u) << c.signal;
        EXPECT_EQ(lines, expectedHeader("SSE"));
    }
}

// Without a terminal the key state never changes: an ESC on standard input
// is not read, and the run lasts its time.
TEST_F(RunControl, EscapeBytesOnAPipeAreIgnored) {
    const std::string input = directory + "/esc-bytes";
    writeFile(input, "\x1b\x1b\x1b");
    const std::string report = directory + "/pipe.txt";
    RunOptions options;
    options.standardInput = input;
    const auto start = std::chrono::steady_clock::now();
    ProgramRun run = runProgram(nativeCommand({"F", report, "T", "2", "SSE"}), options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_GE(seconds, 2.0);
    EXPECT_EQ(reportLines(readFile(report)).size(), 6u);
}

}  // namespace
