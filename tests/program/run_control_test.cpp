// How a measured run ends: signals post a quit that ends it after the
// current tick; without a terminal nothing ends it early (the terminal
// itself is in terminal_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <regex>

#include "program_test.h"

namespace {

using namespace test_support;

using RunControl = ProgramTest;

TEST_F(RunControl, ArgumentsMayComeAsOneOrMany) {
    const std::string report = directory + "/One.Txt";
    ProgramRun run = runProgram(nativeCommand({"f " + report + ",sse2"}));
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_TRUE(isHeaderAndOneFigure(report, "SSE2"));
}

// The quit arrives in the second tick of a RAM run: the program finishes
// that tick, writes no final line and exits with 128 + the signal. The four
// lines of the first two calls were still in the stream's buffer when the
// signal came (the first flush is a minute away), so they are in the file
// only when the program ended its own way; dying of the signal loses them.
TEST_F(RunControl, SignalsEndTheRunAfterTheTickWithEveryLineKept) {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const std::string report = path("signal-" + std::to_string(signalNumber) + ".txt");
        RunOptions options;
        options.whileRunning = signalAfter(1.5, signalNumber);
        ProgramRun run = runProgram(nativeCommand({"F", report, "T", "30", "SSE", "RAM"}), options);
        EXPECT_EQ(run.killedBySignal, 0) << "died of the signal instead of ending its run";
        EXPECT_EQ(run.exitStatus, 128 + signalNumber) << run.standardError;
        EXPECT_LT(run.wallSeconds, 10.0);
        std::vector<std::string> lines = reportLines(readFile(report));
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
                  expectedHeader("SSE"));
        EXPECT_EQ(lines[5], "MB=    8.39");
        EXPECT_TRUE(std::regex_match(lines[6], std::regex("RW=[1-9][0-9]*"))) << lines[6];
        EXPECT_EQ(lines[7], "MB=    4.19");
        EXPECT_TRUE(std::regex_match(lines[8], std::regex("RO=[1-9][0-9]*"))) << lines[8];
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
