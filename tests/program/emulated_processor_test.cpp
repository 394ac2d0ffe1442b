// The program on processors this machine does not have: the 32-bit build
// under qemu-i386 for machines without SSE, SSE2 or 3DNow!, and the 64-bit
// build under qemu-x86_64 for a processor with 3DNow!.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "program_test.h"
#include "refusal_check.h"
#include "worker_tasks.h"

namespace {

using namespace test_support;

using EmulatedProcessor = ProgramTest;

struct ProcessorCase {
    const char* cpu;
    const char* keyword;
    int exitStatus;
    const char* modeOrReason;  // the mode line's value, or how the refusal's reason starts
};

// A refusal through the start-up table's check; a run leaves the header of
// its mode and one result.
void expectOutcome(const ProcessorCase& c, const std::vector<std::string>& emulator,
                   const std::string& program, const std::string& directory) {
    const std::string name = std::string(c.cpu) + " " + c.keyword;
    const std::vector<std::string> launcher = emulatedCommand(emulator, program, {});
    if (c.exitStatus != 0) {
        Refusal refusal{name, {"F", "@", c.keyword}, c.modeOrReason};
        refusal.launcher = launcher;
        expectRefusal(refusal, directory);
        return;
    }
    SCOPED_TRACE(name);
    // No commas in the path: they separate tokens.
    const std::string report = directory + "/r.txt";
    std::vector<std::string> command = launcher;
    command.insert(command.end(), {"F", report, c.keyword});
    ProgramRun run = runProgram(command);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.standardError;
    EXPECT_TRUE(isHeaderAndOneFigure(report, c.modeOrReason));
    std::remove(report.c_str());
}

TEST_F(EmulatedProcessor, ThirtyTwoBitProcessorsWithAndWithoutEachSet) {
    if (program32Path().empty()) GTEST_SKIP() << "the 32-bit build was not configured";
    const ProcessorCase cases[] = {
        {"pentium2", "SSE", 1, "this processor reports none of SSE, SSE2 and 3DNow!"},
        {"pentium2", "3DNOW", 1, "this processor reports none of"},
        {"pentium3", "SSE", 0, "SSE"},
        {"pentium3", "SSE2", 1, "SSE2 was requested, but the processor does not"},
        {"pentium3", "3DNOW", 1, "3DNOW was requested, but the processor does not"},
        {"athlon,-sse,-sse2", "3DNOW", 0, "3DNow"},
        {"athlon,-sse,-sse2", "SSE", 1, "SSE was requested, but the processor"},
        {"athlon,-sse,-sse2", "CPU", 1, "no instruction set is named, so SSE runs"},
        {"qemu32", "SSE2", 0, "SSE2"},
        {"athlon", "SSE2", 0, "SSE2"},
        {"athlon", "3DNOW", 0, "3DNow"},
    };
    for (const ProcessorCase& c : cases)
        expectOutcome(c, {"qemu-i386", "-cpu", c.cpu}, program32Path(), directory);
}

// The 32-bit build's model runs on the x87 unit with its precision control
// set to the element's: on an emulated Pentium III (with SSE2 switched on
// for the double forms) its results match the SSE and SSE2 kernels' bit for
// bit in every scope, so every run measures.
TEST_F(EmulatedProcessor, ModelAgreesOnPentiumThreeInEveryScope) {
    if (program32Path().empty()) GTEST_SKIP() << "the 32-bit build was not configured";
    for (const char* keyword : {"SSE", "SSE2"}) {
        const std::string cpu = std::string(keyword) == "SSE" ? "pentium3" : "pentium3,+sse2";
        for (const std::vector<std::string>& scope :
             {std::vector<std::string>{"CPU"}, {"CACHE", "K", "32"}, {"RAM", "K", "64"}}) {
            SCOPED_TRACE(cpu + " " + keyword + " " + scope[0]);
            const std::string report = directory + "/m.txt";
            std::vector<std::string> arguments = {"F", report, keyword};
            arguments.insert(arguments.end(), scope.begin(), scope.end());
            const ProgramRun run =
                runProgram(emulatedCommand({"qemu-i386", "-cpu", cpu}, program32Path(), arguments));
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.standardError, "");
            const std::vector<std::string> lines = reportLines(readFile(report));
            ASSERT_GE(lines.size(), 6u);
            EXPECT_TRUE(std::regex_match(lines.back(), std::regex("(MF|AV)=[1-9][0-9]*")))
                << lines.back();
        }
    }
}

TEST_F(EmulatedProcessor, ThreeDNowOnSixtyFourBits) {
    if (sanitizedBuild()) GTEST_SKIP() << "a sanitized program does not run under qemu";
    const ProcessorCase cases[] = {
        {"phenom,-fxsr-opt", "3dnow", 0, "3DNow"},
        {"qemu64", "3DNOW", 1, "3DNOW was requested, but the processor does not"},
    };
    for (const ProcessorCase& c : cases)
        expectOutcome(c, {"qemu-x86_64", "-cpu", c.cpu}, nativeProgramPath(), directory);
}

// Two workers on the emulated processor with 3DNow!: the 3DNow! kernels in
// every scope, each worker pinned, the report of two threads.
TEST_F(EmulatedProcessor, TwoWorkersOnThreeDNowInEveryScope) {
    if (sanitizedBuild()) GTEST_SKIP() << "a sanitized program does not run under qemu";
    if (processorsAvailable() < 2) GTEST_SKIP() << "this process may run on one processor";
    for (const std::string scope : {"CPU", "CACHE", "RAM"}) {
        SCOPED_TRACE(scope);
        const std::string report = directory + "/w.txt";
        const ProgramRun run = runProgram(
            emulatedCommand({"qemu-x86_64", "-cpu", "phenom,-fxsr-opt"}, nativeProgramPath(),
                            {"F", report, "P", "2", "3DNOW", scope}));
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        expectTwoWorkersMeasured(report, "3DNow", scope);
        std::remove(report.c_str());
    }
}

}  // namespace
