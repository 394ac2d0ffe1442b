// Hostile command lines and rough treatment through the built program: odd
// sizes and bytes that still run (the refusals are in the start-up table),
// signals and SIGKILL never leave a torn report, and the locale never
// reaches the figures.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <regex>

#include "program_test.h"
#include "refusal_check.h"

namespace {

using namespace test_support;

using HostileInput = ProgramTest;

bool isWholeReport(const std::string& content) {
    return !content.empty() && content.size() >= 2 &&
           content.compare(content.size() - 2, 2, "\r\n") == 0;
}

struct AcceptedRow {
    std::string name;
    std::vector<std::string> arguments;  // "@" stands for the report path
    std::string reportName = "r.txt";
};

// Lines that look hostile but name a run: it runs and leaves its report.
TEST_F(HostileInput, SizesAndBytesThatStillRun) {
    const AcceptedRow rows[] = {
        {"token of 255", {"F", "@", "SSE", std::string(255, 'x')}},
        {"non-ASCII path", {"F", "@", "SSE"}, "r\xc3\xa9sum\xc3\xa9.txt"},
        {"control bytes in the path", {"F", "@", "SSE"}, "r\x01\x7f.txt"},
        {"control bytes as a token", {"F", "@", "\x1b[2J\x07", "SSE"}},
        {"K at the 32-bit maximum", {"F", "@", "K", "2147483647", "SSE", "CACHE"}},
        {"K at the 32-bit minimum", {"F", "@", "K", "-2147483648", "SSE", "CACHE"}},
        {"K with trailing letters", {"F", "@", "K", "12abc", "SSE", "CACHE"}},
    };
    for (const AcceptedRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string report = path(row.reportName);
        std::vector<std::string> arguments;
        for (const std::string& a : row.arguments) arguments.push_back(a == "@" ? report : a);
        ProgramRun run = runProgram(nativeCommand(arguments));
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        const std::string content = readFile(report);
        EXPECT_TRUE(isWholeReport(content));
        EXPECT_TRUE(std::regex_search(content, std::regex("\r\nMF=[1-9][0-9]*\r\n$")));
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

// What a RAM report may hold, line by line: the header, the megabytes and
// rate of the first two calls, then averages or error lines.
bool fitsARamReport(std::size_t index, const std::string& line) {
    const std::vector<std::string> header = expectedHeader("SSE2");
    if (index < header.size()) return line == header[index];
    static const std::regex megabytes("MB= *[0-9]+\\.[0-9]{2}");
    static const std::regex readWrite("RW=[0-9]+"), readOnly("RO=[0-9]+");
    static const std::regex later("AV=[0-9]+|ERR=1");
    switch (index - header.size()) {
        case 0:
        case 2:
            return std::regex_match(line, megabytes);
        case 1:
            return std::regex_match(line, readWrite);
        case 3:
            return std::regex_match(line, readOnly);
        default:
            return std::regex_match(line, later);
    }
}

// SIGKILL cannot be handled, but the file holds whole lines only, in the
// order of a RAM report, and the header from the end of the start phase on.
TEST_F(HostileInput, KillNeverLeavesAPartialLine) {
    for (const double delay : {0.05, 0.6, 1.3, 2.2}) {
        SCOPED_TRACE("killed after " + std::to_string(delay) + " s");
        const std::string report = path("kill.txt");
        RunOptions options;
        options.whileRunning = signalAfter(delay, SIGKILL);
        ProgramRun run = runProgram(
            nativeCommand({"F", report, "K", "65536", "T", "30", "SSE2", "RAM"}), options);
        EXPECT_EQ(run.killedBySignal, SIGKILL) << "the run ended before the kill";
        const std::vector<std::string> lines = reportLines(readFile(report));
        if (delay >= 0.6) {
            EXPECT_GE(lines.size(), 5u) << "no header";
        }
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(fitsARamReport(i, lines[i])) << "line " << i << ": " << lines[i];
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
