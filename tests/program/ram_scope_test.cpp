// The built program on real command lines in the RAM scope: the lines of a
// short run in every instruction set, the size search as the megabyte lines
// show it, and a buffer that cannot be allocated.
#include <gtest/gtest.h>

#include <regex>

#include "program_runner.h"

namespace {

using namespace test_support;

class RamScope : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override { removeTree(directory); }
    std::string path(const std::string& name) const { return directory + "/" + name; }
    std::string directory;
};

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
        std::size_t end = text.find(' ', start);
        words.push_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

// The body of a finished run without T, after the header of `mode`.
std::vector<std::string> bodyOf(const std::string& report, const std::string& mode) {
    std::vector<std::string> lines = reportLines(readFile(report));
    if (lines.size() < 5) return {};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expectedHeader(mode));
    return std::vector<std::string>(lines.begin() + 5, lines.end());
}

void expectRates(const std::vector<std::string>& body) {
    ASSERT_EQ(body.size(), 5u);
    EXPECT_TRUE(std::regex_match(body[1], std::regex("RW=[1-9][0-9]*"))) << body[1];
    EXPECT_TRUE(std::regex_match(body[3], std::regex("RO=[1-9][0-9]*"))) << body[3];
    EXPECT_TRUE(std::regex_match(body[4], std::regex("AV=[1-9][0-9]*"))) << body[4];
}

// Default size, 4096 KB: the first call writes and reads it, the second
// reads it, whichever the instruction set and wherever it runs.
TEST_F(RamScope, RunWithoutTimeLimitInEveryForm) {
    struct Case {
        std::vector<std::string> emulator;  // empty: native
        std::string program;
        std::string keyword, mode;
    };
    std::vector<Case> cases = {
        {{}, nativeProgramPath(), "SSE", "SSE"},
        {{}, nativeProgramPath(), "sse2", "SSE2"},
        {{"qemu-x86_64", "-cpu", "phenom,-fxsr-opt"}, nativeProgramPath(), "3DNOW", "3DNow"},
    };
    if (!program32Path().empty()) {
        for (const char* keyword : {"SSE", "SSE2", "3DNOW"}) {
            const std::string mode = std::string(keyword) == "3DNOW" ? "3DNow" : keyword;
            cases.push_back({{"qemu-i386", "-cpu", "athlon"}, program32Path(), keyword, mode});
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.keyword + " on " + (c.emulator.empty() ? "this processor" : c.emulator[2]) +
                     ", " + c.program);
        const std::string report = path("r" + std::to_string(i) + ".txt");
        const std::vector<std::string> arguments{"F", report, c.keyword, "RAM"};
        ProgramRun run =
            runProgram(c.emulator.empty() ? nativeCommand(arguments)
                                          : emulatedCommand(c.emulator, c.program, arguments));
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        const std::vector<std::string> body = bodyOf(report, c.mode);
        expectRates(body);
        if (body.size() != 5) continue;
        EXPECT_EQ(body[0], "MB=    8.39");
        EXPECT_EQ(body[2], "MB=    4.19");
    }
}

// The chosen size shows in the megabytes of the first two calls: twice the
// buffer, then once.
TEST_F(RamScope, SizeSearchShowsInTheMegabyteLines) {
    struct Case {
        const char* arguments;
        const char* firstCall;
        const char* secondCall;
    } cases[] = {
        {"K 0 SSE RAM", "MB=    0.01", "MB=    0.00"},      // 4 KB
        {"K 3 SSE2 RAM", "MB=    0.01", "MB=    0.00"},     // 4 KB
        {"K X SSE RAM", "MB=    0.01", "MB=    0.00"},      // 4 KB
        {"K 5 SSE2 RAM", "MB=    0.02", "MB=    0.01"},     // 8 KB
        {"K 5000 SSE RAM", "MB=   16.78", "MB=    8.39"},   // 8192 KB
        {"SSE2 RAM", "MB=    8.39", "MB=    4.19"},         // 4096 KB
        {"SSE RAM K", "MB=    8.39", "MB=    4.19"},        // a key without value
        {"k 100, sse, ram", "MB=    0.26", "MB=    0.13"},  // 128 KB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string report = path("size.txt");
        std::vector<std::string> arguments{"F", report};
        for (const std::string& word : splitWords(c.arguments)) arguments.push_back(word);
        ProgramRun run = runProgram(nativeCommand(arguments));
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        std::vector<std::string> lines = reportLines(readFile(report));
        ASSERT_EQ(lines.size(), 10u);
        EXPECT_EQ(lines[5], c.firstCall);
        EXPECT_EQ(lines[7], c.secondCall);
    }
}

// The start phase cannot get the buffer: the report, emptied, holds the one
// line, the program says why and ends with status 1. The same limit leaves
// room for a smaller buffer.
TEST_F(RamScope, BufferThatCannotBeAllocated) {
    struct Case {
        const char* arguments;
        int limitMiB;
        const char* bytes;  // null: the run succeeds
    } cases[] = {
        {"K 65536 SSE RAM", 48, "67108864"},
        {"K 2000000 SSE2 RAM", 256, "1073741824"},
        {"K 1048576 SSE RAM", 256, "1073741824"},
        {"K 8192 SSE RAM", 48, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string report = path("mem.txt");
        writeFile(report, "left from an earlier run\r\n");
        std::vector<std::string> arguments{"F", report};
        for (const std::string& word : splitWords(c.arguments)) arguments.push_back(word);
        RunOptions options;
        options.addressSpaceLimitMiB = c.limitMiB;
        ProgramRun run = runProgram(nativeCommand(arguments), options);
        if (!c.bytes) {
            EXPECT_EQ(run.exitStatus, 0) << run.standardError;
            EXPECT_EQ(reportLines(readFile(report)).size(), 10u);
            continue;
        }
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(readFile(report), "MEM ERR=1\r\n");
        EXPECT_NE(run.standardError.find(std::string("work buffer of ") + c.bytes + " bytes"),
                  std::string::npos)
            << run.standardError;
    }
}

}  // namespace
