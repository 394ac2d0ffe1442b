// Hostile command lines and rough treatment through the built program: odd
// sizes and bytes that still run (the refusals are in the start-up table),
// signals and SIGKILL never leave a torn report, and the locale never
// reaches the figures.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <thread>

#include "program_test.h"
#include "refusal_check.h"

namespace {

using namespace test_support;

using HostileInput = ProgramTest;

struct AcceptedRow {
    std::string name;
    std::vector<std::string> arguments;  // "@" stands for the report path
    std::string reportName = "r.txt";
};

// Lines that look hostile but name a run: it runs and leaves its report.
// How the line is cut and sizes are chosen is pinned in-process; here the
// bytes of a path reach the system, and the largest K a whole buffer.
TEST_F(HostileInput, SizesAndBytesThatStillRun) {
    const AcceptedRow rows[] = {
        {"non-ASCII and control bytes in the path, a 255-byte token",
         {"F", "@", "SSE", std::string(255, 'x')},
         "r\xc3\xa9sum\xc3\xa9\x01\x7f.txt"},
        {"K at the 32-bit maximum", {"F", "@", "K", "2147483647", "SSE", "CACHE"}},
    };
    for (const AcceptedRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string report = path(row.reportName);
        std::vector<std::string> arguments;
        for (const std::string& a : row.arguments) arguments.push_back(a == "@" ? report : a);
        ProgramRun run = runProgram(nativeCommand(arguments));
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_TRUE(isHeaderAndOneFigure(report, "SSE"));
        std::remove(report.c_str());
    }
}

// A line of exactly 1023 characters runs; one of 1024 is refused.
TEST_F(HostileInput, CommandLineLengthAtTheLimit) {
    const std::string report = path("r.txt");
    std::string padding;
    while (padding.size() < 1023 - (report.size() + 7))
        padding += padding.size() % 101 == 100 ? ' ' : 'z';
    ProgramRun accepted = runProgram(nativeCommand({"F", report, "SSE", padding}));
    EXPECT_EQ(accepted.exitStatus, 0) << accepted.standardError;
    std::remove(report.c_str());
    expectRefusal(
        {"line of 1024", {"F", "@", "SSE", padding + "z"}, "the command line has 1024 characters"},
        directory);
}

// A signal during the start phase (here: zeroing a 1 GiB buffer, before the
// header is written) is seen when the phase is over: the header is on disk,
// no tick runs, and the program exits with 128 + the signal.
TEST_F(HostileInput, SignalDuringTheStartPhase) {
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const std::string report = path("start-" + std::to_string(signalNumber) + ".txt");
        RunOptions options;
        options.whileRunning = signalAfter(0.15, signalNumber);
        ProgramRun run =
            runProgram(nativeCommand({"F", report, "K", "1048576", "SSE", "RAM"}), options);
        EXPECT_EQ(run.killedBySignal, 0) << "died of the signal in the start phase";
        EXPECT_EQ(run.exitStatus, 128 + signalNumber) << run.standardError;
        EXPECT_EQ(reportLines(readFile(report)), expectedHeader("SSE"));
    }
}

// SIGKILL cannot be handled, but the file holds whole lines only. Each kill
// comes where there is a line to tear: right after the first flushed ERR=1
// line, right after the first interim line (the clock paced 30 times as
// fast: a minute in two seconds), and inside the last flush, which the
// pacing shim splits from whatever follows it by 200 ms.
struct KillCase {
    const char* name;
    std::vector<std::string> arguments;  // after F report
    std::vector<std::string> environment;
    std::string awaited;  // in the report, or "" for the second paced write
    std::string mode;
    std::regex bodyLine;
    std::size_t leastBody;
};

// Polls every 5 ms for up to 20 s, then kills the program.
std::function<void(int)> killOnceThere(const std::string& report, const std::string& marker,
                                       const std::string& awaited) {
    return [=](int processId) {
        for (int poll = 0; poll < 4000; ++poll) {
            const bool there = awaited.empty()
                                   ? readFile(marker).size() >= 2
                                   : readFile(report).find(awaited) != std::string::npos;
            if (there) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(processId, SIGKILL);
    };
}

using KillMidRun = ProgramTest;

TEST_F(KillMidRun, LeavesWholeLinesOnly) {
    const std::string pace = std::string("LD_PRELOAD=") + REPORT_PACE_SHIM;
    const std::string marker = path("writes");
    const KillCase cases[] = {
        {"after the first ERR=1 line",
         {"K", "16", "T", "30", "SSE", "CACHE"},
         {std::string("LD_PRELOAD=") + WORK_BUFFER_FAULT_SHIM},
         "ERR=1\r\n",
         "SSE",
         std::regex("ERR=1"),
         1},
        {"after the first interim line",
         {"T", "3000", "SSE2"},
         {pace, "KORVANTBUS_CLOCK_RATE=30"},
         "MF=",
         "SSE2",
         std::regex("MF=[1-9][0-9]*"),
         1},
        {"inside the last flush",
         {"T", "1", "SSE"},
         {pace, "KORVANTBUS_WRITE_PAUSE=" + marker},
         "",
         "SSE",
         std::regex("MF=[1-9][0-9]*"),
         1},
    };
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = path("kill.txt");
        std::vector<std::string> arguments{"F", report};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunOptions options;
        options.environment = c.environment;
        options.whileRunning = killOnceThere(report, marker, c.awaited);
        ProgramRun run = runProgram(nativeCommand(arguments), options);
        EXPECT_EQ(run.killedBySignal, SIGKILL) << "the run ended before the kill";
        const std::vector<std::string> lines = reportLines(readFile(report));
        ASSERT_GE(lines.size(), 5 + c.leastBody);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
                  expectedHeader(c.mode));
        for (std::size_t i = 5; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], c.bodyLine)) << "line " << i << ": " << lines[i];
        std::remove(report.c_str());
    }
}

// Under a locale with a decimal comma the figures keep their full stops.
TEST_F(HostileInput, LocaleDoesNotReachTheReport) {
    ProgramRun locales = runProgram({"locale", "-a"});
    if (locales.standardOutput.find("de_DE.utf8") == std::string::npos) {
        ProgramRun made = runProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", "de_DE.UTF-8"});
        ASSERT_EQ(made.exitStatus, 0)
            << "cannot make the de_DE.UTF-8 locale: " << made.standardError;
    }
    const std::string report = directory + "/locale.txt";
    RunOptions options;
    options.environment = {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"};
    ProgramRun run = runProgram(nativeCommand({"F", report, "SSE", "RAM"}), options);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    std::vector<std::string> lines = reportLines(readFile(report));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[5], "MB=    8.39");
    EXPECT_EQ(lines[7], "MB=    4.19");
    for (std::size_t i = 5; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex("[A-Z]{2}=[ 0-9.]+"))) << lines[i];
}

}  // namespace
