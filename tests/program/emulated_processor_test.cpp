// The program on processors this machine does not have: the 32-bit build
// under qemu-i386 for machines without SSE, SSE2 or 3DNow!, and the 64-bit
// build under qemu-x86_64 for a processor with 3DNow!.
#include <gtest/gtest.h>

#include <regex>

#include "program_runner.h"

namespace {

using namespace test_support;

class EmulatedProcessor : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override { removeTree(directory); }
    std::string directory;
};

struct ProcessorCase {
    const char* cpu;
    const char* keyword;
    int exitStatus;
    const char* modeOrMessage;  // the mode line's value, or the start of the refusal
};

void expectOutcome(const ProcessorCase& c, const ProgramRun& run, const std::string& report) {
    SCOPED_TRACE(std::string(c.cpu) + " " + c.keyword);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.standardError;
    if (c.exitStatus != 0) {
        EXPECT_EQ(run.standardError.rfind(c.modeOrMessage, 0), 0u) << run.standardError;
        EXPECT_FALSE(fileExists(report));
        return;
    }
    std::vector<std::string> lines = reportLines(readFile(report));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines, [&] {
        std::vector<std::string> expected = expectedHeader(c.modeOrMessage);
        expected.push_back(lines[5]);
        return expected;
    }());
    EXPECT_TRUE(std::regex_match(lines[5], std::regex("MF=[1-9][0-9]*"))) << lines[5];
}

TEST_F(EmulatedProcessor, ThirtyTwoBitProcessorsWithAndWithoutEachSet) {
    if (program32Path().empty()) GTEST_SKIP() << "the 32-bit build was not configured";
    const ProcessorCase cases[] = {
        {"pentium2", "SSE", 1, "korvantbus: this processor reports none of SSE, SSE2 and 3DNow!"},
        {"pentium2", "3DNOW", 1, "korvantbus: this processor reports none of"},
        {"pentium3", "SSE", 0, "SSE"},
        {"pentium3", "SSE2", 1, "korvantbus: SSE2 was requested, but the processor does not"},
        {"pentium3", "3DNOW", 1, "korvantbus: 3DNOW was requested, but the processor does not"},
        {"athlon,-sse,-sse2", "3DNOW", 0, "3DNow"},
        {"athlon,-sse,-sse2", "SSE", 1, "korvantbus: SSE was requested, but the processor"},
        {"athlon,-sse,-sse2", "CPU", 1, "korvantbus: no instruction set is named, so SSE runs"},
        {"qemu32", "SSE2", 0, "SSE2"},
        {"athlon", "SSE2", 0, "SSE2"},
        {"athlon", "3DNOW", 0, "3DNow"},
    };
    int caseNumber = 0;
    for (const ProcessorCase& c : cases) {
        // No commas in the path: they separate tokens.
        const std::string report = directory + "/" + std::to_string(++caseNumber) + ".txt";
        ProgramRun run = runProgram(emulatedCommand({"qemu-i386", "-cpu", c.cpu}, program32Path(),
                                                    {"F", report, c.keyword}));
        expectOutcome(c, run, report);
    }
}

TEST_F(EmulatedProcessor, ThreeDNowOnSixtyFourBits) {
    if (sanitizedBuild()) GTEST_SKIP() << "a sanitized program does not run under qemu";
    const ProcessorCase cases[] = {
        {"phenom,-fxsr-opt", "3dnow", 0, "3DNow"},
        {"qemu64", "3DNOW", 1, "korvantbus: 3DNOW was requested, but the processor does not"},
    };
    int caseNumber = 0;
    for (const ProcessorCase& c : cases) {
        const std::string report = directory + "/x64-" + std::to_string(++caseNumber) + ".txt";
        ProgramRun run = runProgram(emulatedCommand({"qemu-x86_64", "-cpu", c.cpu},
                                                    nativeProgramPath(), {"F", report, c.keyword}));
        expectOutcome(c, run, report);
    }
}

}  // namespace
