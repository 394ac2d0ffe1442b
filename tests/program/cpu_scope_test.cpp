// The built program on real command lines in the CPU scope.
#include <gtest/gtest.h>

#include "program_test.h"

namespace {

using namespace test_support;

using CpuScope = ProgramTest;

// A run without T: the header and exactly one MF line with a plausible rate.
TEST_F(CpuScope, RunWithoutTimeLimitWritesHeaderAndOneResult) {
    struct Case {
        std::string keyword, mode;
    } cases[] = {{"SSE", "SSE"}, {"sse2", "SSE2"}};
    for (const Case& c : cases) {
        const std::string report = path("r-" + c.mode + ".txt");
        ProgramRun run = runProgram(nativeCommand({"F", report, c.keyword}));
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_TRUE(isHeaderAndOneFigure(report, c.mode));
    }
}

}  // namespace
