// Refusals and answers of the built program before anything is measured.
#include <gtest/gtest.h>

#include "program_runner.h"

namespace {

using namespace test_support;

class StartUp : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override { removeTree(directory); }
    std::string directory;
};

struct RefusalCase {
    std::vector<std::string> arguments;  // "@" stands for the report path
    const char* message;
};

TEST_F(StartUp, RefusalsSayWhyExitOneAndLeaveTheReportAlone) {
    const std::string report = directory + "/r.txt";
    const RefusalCase cases[] = {
        {{}, "korvantbus: the command line is empty\nusage: korvantbus F report"},
        {{" ,, "}, "korvantbus: the command line is empty\nusage:"},
        {{"F", "@", "3DNOW"}, "korvantbus: 3DNOW was requested, but the processor does not"},
        {{"F", "@", "SSE", "SSE2"}, "korvantbus: more than one instruction set is named"},
        {{"F", "@", "SSE", "RAM", "CPU"}, "korvantbus: more than one scope is named"},
        {{"F", "@", "T", "3000000000", "SSE"}, "korvantbus: the T value '3000000000' is outside"},
        {{"F", "@", "SSE", std::string(256, 'x')}, "korvantbus: token 4 has 256 characters"},
        {{"F", "@", std::string(1030, 'x')}, "korvantbus: the command line has"},
    };
    for (const RefusalCase& c : cases) {
        writeFile(report, "kept\n");
        std::vector<std::string> arguments;
        for (const std::string& a : c.arguments) arguments.push_back(a == "@" ? report : a);
        ProgramRun run = runProgram(nativeCommand(arguments));
        EXPECT_EQ(run.exitStatus, 1) << c.message;
        EXPECT_EQ(run.standardError.rfind(c.message, 0), 0u) << run.standardError;
        EXPECT_EQ(run.standardError.find('\n') + 1 == run.standardError.size(),
                  std::string(c.message).find("usage") == std::string::npos)
            << "one line unless the usage follows: " << run.standardError;
        EXPECT_EQ(readFile(report), "kept\n");
    }
}

TEST_F(StartUp, ReportThatCannotBeOpened) {
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {"", "korvantbus: no report file is named; give its path after F\n"},
        {directory + "/missing/r.txt", "korvantbus: cannot open the report '"},
        {directory, "korvantbus: cannot open the report '"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"SSE"};
        if (!c.path.empty()) arguments = {"F", c.path, "SSE"};
        ProgramRun run = runProgram(nativeCommand(arguments));
        EXPECT_EQ(run.exitStatus, 1) << c.path;
        EXPECT_EQ(run.standardError.rfind(c.message, 0), 0u) << run.standardError;
    }
    EXPECT_FALSE(fileExists(directory + "/missing"));
}

TEST_F(StartUp, HelpGoesToStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        ProgramRun run = runProgram(nativeCommand({flag}));
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardOutput.rfind("usage: korvantbus F report", 0), 0u);
        EXPECT_EQ(run.standardError, "");
    }
}

}  // namespace
