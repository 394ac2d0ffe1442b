// Whole runs in-process: start-up, start phase, ticks and the report, with
// the counter driven by the test, so every figure is known in advance.
#include "run/main_loop.h"

#include <cmath>

#include "platform/platform.h"
#include "program_runner.h"
#include "run/startup.h"
#include "run_fixture.h"

namespace {

using namespace test_support;

class WholeRun : public RunFixture {};

// With every counter reading 0.25 s later: the first calibration call takes
// 0.25 s, so repeatCount is 4; each tick holds four calls, and the run ends
// after the third tick with 12 calls of 3.2768 MFLOP in 3 s.
TEST_F(WholeRun, ReportIsExactToTheByte) {
    useSteppingCounter(0.25);
    const std::string line = "F " + reportPath("Run.Txt") + " T 3 sse";
    EXPECT_EQ(runKorvantbus(line.c_str()), 0);
    EXPECT_EQ(readFile(reportPath("Run.Txt")),
              "KORVANT BUS BANDWIDTH BENCHMARK 7.3\r\n"
              "Single-thread SIMD throughput: MF in MFLOP/s, MB in 10^6 bytes, RW RO AV in "
              "MB/s.\r\n"
              "\r\n"
              "[Params]\r\n"
              "Mode=SSE\r\n"
              "MF=13\r\n");
    EXPECT_EQ(runState.buffersAllocated, 0);
    EXPECT_EQ(runState.workers[0], nullptr);  // its record and work buffer freed
}

TEST_F(WholeRun, WithoutInstructionSetTheModeLineIsEmpty) {
    useSteppingCounter(0.25);
    const std::string line = "F " + reportPath() + " CPU";
    EXPECT_EQ(runKorvantbus(line.c_str()), 0);
    std::vector<std::string> lines = reportLines(readFile(reportPath()));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "Mode=");
    EXPECT_EQ(lines[5], "MF=13");  // one tick: four calls of 3.2768 MFLOP in 1 s
}

TEST_F(WholeRun, QuitBeforeTheStartPhaseLeavesNoReport) {
    useSteppingCounter(0.25);
    platform::postQuitMessage(143);
    const std::string line = "F " + reportPath() + " SSE";
    EXPECT_EQ(runKorvantbus(line.c_str()), 143);
    EXPECT_FALSE(fileExists(reportPath()));
    EXPECT_EQ(runState.buffersAllocated, 0);
}

// The key is asked at the end of start-up, of the start phase and of each
// tick; the quit posted during the first tick is seen before the second.
int keyQueries = 0;
std::int16_t keyThatPostsQuitInTheFirstTick() {
    if (++keyQueries == 3) platform::postQuitMessage(130);
    return 0;
}

TEST_F(WholeRun, QuitBetweenTicksEndsWithoutAFinalLine) {
    useSteppingCounter(0.25);
    keyQueries = 0;
    platform::seam::useEscapeKeyState(keyThatPostsQuitInTheFirstTick);
    const std::string line = "F " + reportPath() + " T 5 SSE";
    EXPECT_EQ(runKorvantbus(line.c_str()), 130);
    EXPECT_EQ(keyQueries, 3) << "no second tick";
    EXPECT_TRUE(reportBody().empty());
    EXPECT_EQ(reportLines(readFile(reportPath())), expectedHeader("SSE"));
    EXPECT_EQ(runState.workers[0], nullptr);  // its record and work buffer freed
}

// Without F the report cannot be opened: no file, no tick, the tables freed
// once although shutdown runs twice.
TEST_F(WholeRun, FailedStartPhaseEndsWithoutATick) {
    useSteppingCounter(0.25);
    EXPECT_EQ(runKorvantbus("SSE"), 1);
    EXPECT_EQ(runState.lifecycle, Running);
    EXPECT_EQ(runState.quitRequested, 1);
    EXPECT_EQ(runState.buffersAllocated, 0);
    EXPECT_EQ(runState.workers[0], nullptr);
    EXPECT_EQ(counterReadings(), 0) << "nothing was timed: no tick ran";
}

TEST_F(WholeRun, ErrorLinesMakeExitStatusTwo) {
    useSteppingCounter(0.25);
    const std::string line = "F " + reportPath() + " SSE2";
    ASSERT_EQ(initialise(line.c_str()), 1);
    runState.doubleOperands[7] = std::nan("");
    EXPECT_EQ(runUntilQuit(), 2);
    std::vector<std::string> body = reportBody();
    // Calibration: one agreement line per reference-pass call; the tick's
    // calls add an agreement and a reference line each, before MF.
    ASSERT_GE(body.size(), 5u);
    EXPECT_EQ(body.back().rfind("MF=", 0), 0u);
    for (std::size_t i = 0; i + 1 < body.size(); ++i) EXPECT_EQ(body[i], "ERR=1");
}

TEST_F(WholeRun, StartUpFailuresReturnOne) {
    struct Case {
        const char* line;
        platform::seam::ProcessorFacts facts;
    } cases[] = {
        {"F r SSE", processorWith(false, false, false)},
        {"", processorWith(true, true, false)},
        {"F r 3DNOW", processorWith(true, true, false)},
    };
    for (const Case& c : cases) {
        resetRunState();
        platform::seam::useProcessor(c.facts);
        EXPECT_EQ(runKorvantbus(c.line), 1) << c.line;
        EXPECT_EQ(runState.buffersAllocated, 0);
    }
}

TEST_F(WholeRun, FailedTableAllocationReturnsOne) {
    platform::seam::failAllocationNumber(4);
    const std::string line = "F " + reportPath() + " SSE";
    EXPECT_EQ(runKorvantbus(line.c_str()), 1);
    EXPECT_FALSE(fileExists(reportPath()));
}

}  // namespace
