// Hostile command lines and rough treatment through the built program: each
// row either is refused at start-up (exit 1, a reason, no report, no tick)
// or leaves the report it names. Signals and SIGKILL never leave a torn
// report, and the locale never reaches the figures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "program_runner.h"
#include "run/processor_probe.h"
#include "run/run_state.h"

namespace {

using namespace test_support;

class HostileInput : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override { removeTree(directory); }
    std::string directory;
};

struct Row {
    std::string name;
    std::vector<std::string> arguments;  // "@" stands for the report path
    int exitStatus;
    std::string messageStart;  // refusals: the start of the message
    std::string reportName = "r.txt";
};

bool isWholeReport(const std::string& content) {
    return !content.empty() && content.size() >= 2 &&
           content.compare(content.size() - 2, 2, "\r\n") == 0;
}

void runRows(const std::string& directory, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string report = directory + "/" + row.reportName;
        std::vector<std::string> arguments;
        for (const std::string& a : row.arguments) arguments.push_back(a == "@" ? report : a);
        ProgramRun run = runProgram(nativeCommand(arguments));
        EXPECT_EQ(run.exitStatus, row.exitStatus) << run.standardError;
        if (row.exitStatus == 1) {
            EXPECT_EQ(run.standardError.rfind("korvantbus: " + row.messageStart, 0), 0u)
                << run.standardError;
            EXPECT_EQ(run.standardError.find('\n'), run.standardError.size() - 1);
            EXPECT_FALSE(fileExists(report));
        } else {
            const std::string content = readFile(report);
            EXPECT_TRUE(isWholeReport(content));
            EXPECT_TRUE(std::regex_search(content, std::regex("\r\nMF=[1-9][0-9]*\r\n$")));
        }
        std::remove(report.c_str());
    }
}

TEST_F(HostileInput, SizesAndBytes) {
    const std::string token255(255, 'x'), token256(256, 'x'), token5000(5000, 'x');
    const std::vector<Row> rows = {
        {"token of 255", {"F", "@", "SSE", token255}, 0, ""},
        {"token of 256", {"F", "@", "SSE", token256}, 1, "token 4 has 256 characters"},
        {"token of 5000", {"F", "@", "SSE", token5000}, 1, "the command line has"},
        {"line of 100000", {"F", "@", std::string(100000, 'y')}, 1, "the command line has"},
        {"non-ASCII path", {"F", "@", "SSE"}, 0, "", "r\xc3\xa9sum\xc3\xa9.txt"},
        {"control bytes in the path", {"F", "@", "SSE"}, 0, "", "r\x01\x7f.txt"},
        {"control bytes as a token", {"F", "@", "\x1b[2J\x07", "SSE"}, 0, ""},
        {"K at the 32-bit maximum", {"F", "@", "K", "2147483647", "SSE", "CACHE"}, 0, ""},
        {"K at the 32-bit minimum", {"F", "@", "K", "-2147483648", "SSE", "CACHE"}, 0, ""},
        {"K beyond the maximum", {"F", "@", "K", "2147483648", "SSE"}, 1, "the K value"},
        {"K beyond the minimum", {"F", "@", "K", "-2147483649", "SSE"}, 1, "the K value"},
        {"K with trailing letters", {"F", "@", "K", "12abc", "SSE", "CACHE"}, 0, ""},
        {"T far beyond", {"F", "@", "T", "99999999999999999999", "SSE"}, 1, "the T value"},
        {"T negative beyond", {"F", "@", "T", "-2147483649", "SSE"}, 1, "the T value"},
        {"report path empty", {"SSE", "F"}, 1, "no report file is named"},
        {"report in a missing directory",
         {"F", "@", "SSE"},
         1,
         "cannot open the report",
         "no/r.txt"},
    };
    runRows(directory, rows);
    // A line of exactly 1023 characters runs; one of 1024 is refused.
    const std::string report = directory + "/r.txt";
    std::string padding;
    while (padding.size() < 1023 - (report.size() + 7))
        padding += padding.size() % 101 == 100 ? ' ' : 'z';
    ProgramRun accepted = runProgram(nativeCommand({"F", report, "SSE", padding}));
    EXPECT_EQ(accepted.exitStatus, 0) << accepted.standardError;
    ProgramRun refused = runProgram(nativeCommand({"F", report, "SSE", padding + "z"}));
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.standardError.rfind("korvantbus: the command line has 1024 characters", 0),
              0u);
}

TEST_F(HostileInput, ReportPathsThatCannotBeWritten) {
    ProgramRun toDirectory = runProgram(nativeCommand({"F", directory, "SSE"}));
    EXPECT_EQ(toDirectory.exitStatus, 1);
    EXPECT_NE(toDirectory.standardError.find("Is a directory"), std::string::npos);

    // Root may write anywhere; an ordinary user may not write a read-only file.
    const std::string readOnly = directory + "/read-only.txt";
    writeFile(readOnly, "kept\n");
    chmod(readOnly.c_str(), 0444);
    chmod(directory.c_str(), 0755);
    ProgramRun asNobody = runProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      nativeProgramPath(), "F", readOnly, "SSE"});
    EXPECT_EQ(asNobody.exitStatus, 1) << asNobody.standardError;
    EXPECT_NE(asNobody.standardError.find("Permission denied"), std::string::npos)
        << asNobody.standardError;
    EXPECT_EQ(readFile(readOnly), "kept\n");
}

TEST_F(HostileInput, KeywordPairs) {
    probeProcessor();
    const bool has3dNow = runState.cpuHas3dNow;
    std::vector<Row> rows;
    for (const char* first : {"SSE", "SSE2", "3DNOW"}) {
        for (const char* second : {"SSE", "SSE2", "3DNOW"}) {
            const bool refusedFirst = std::string(first) == "3DNOW" && !has3dNow;
            rows.push_back(
                {std::string(first) + " " + second,
                 {"F", "@", first, second},
                 1,
                 refusedFirst ? "3DNOW was requested" : "more than one instruction set"});
        }
    }
    for (const char* first : {"CPU", "CACHE", "RAM"}) {
        for (const char* second : {"CPU", "CACHE", "RAM"}) {
            rows.push_back({std::string(first) + " " + second,
                            {"F", "@", "SSE", first, second},
                            1,
                            "more than one scope"});
        }
    }
    runRows(directory, rows);
}

// A signal during the start phase (here: zeroing a 1 GiB buffer) is seen
// when the phase is over: the header is on disk and no tick runs.
TEST_F(HostileInput, SignalDuringTheStartPhase) {
    for (const char* signal : {"TERM", "INT"}) {
        const std::string report = directory + "/start-" + signal + ".txt";
        const std::string script = "'" + nativeProgramPath() + "' F '" + report +
                                   "' K 1048576 SSE RAM & pid=$!; sleep 0.15; kill -" + signal +
                                   " $pid; wait $pid";
        ProgramRun run = runProgram({"bash", "-c", script});
        EXPECT_EQ(run.exitStatus, std::string(signal) == "TERM" ? 143 : 130) << signal;
        EXPECT_EQ(reportLines(readFile(report)), expectedHeader("SSE")) << signal;
    }
}

// SIGKILL cannot be handled, but the file still holds whole lines only.
TEST_F(HostileInput, KillNeverLeavesAPartialLine) {
    for (const char* delay : {"0.05", "0.6", "1.3", "2.2"}) {
        const std::string report = directory + "/kill-" + delay + ".txt";
        const std::string script = "'" + nativeProgramPath() + "' F '" + report +
                                   "' K 65536 T 30 SSE2 RAM & pid=$!; sleep " + delay +
                                   "; kill -KILL $pid; wait $pid";
        runProgram({"bash", "-c", script});
        if (!fileExists(report)) continue;
        const std::string content = readFile(report);
        EXPECT_TRUE(content.empty() || isWholeReport(content)) << delay << ": " << content;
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
