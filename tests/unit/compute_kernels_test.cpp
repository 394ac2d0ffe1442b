// The compute kernels on the real processor: what a reference pass leaves,
// what a timed call checks, and planted faults reaching the report.
#include <cmath>
#include <limits>
#include <string>

#include "kernels/kernel_table.h"
#include "run/processor_probe.h"
#include "run/startup.h"
#include "run_fixture.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

struct Form {
    const char* keyword;
    int lanes;
};

void PrintTo(const Form& form, std::ostream* out) {
    *out << form.keyword;
}

class ComputeKernels : public RunFixture, public ::testing::WithParamInterface<Form> {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        useSteppingCounter(0.5);  // repeatCount 2
        const std::string line = std::string("F ") + reportPath() + " " + GetParam().keyword;
        const std::string refusal = refusedOnThisMachine(GetParam().keyword);
        if (!refusal.empty())
            GTEST_SKIP() << GetParam().keyword << " does not run here: " << refusal
                         << " (an emulated run or the machine-code tests cover it)";
        ASSERT_EQ(initialise(line.c_str()), 1);
        ASSERT_EQ(startMeasurement(), 1);
        runState.referencePass = 0;
    }
    bool doubles() const { return runState.usesDoubles == 1; }
    double result(int j) const {
        return doubles() ? runState.doubleResults[j] : runState.floatResults[j];
    }
    double operand(int j) const {
        return doubles() ? runState.doubleOperands[j] : runState.floatOperands[j];
    }
    void setOperand(int j, double v) {
        if (doubles())
            runState.doubleOperands[j] = v;
        else
            runState.floatOperands[j] = static_cast<float>(v);
    }
    void setReference(int j, double v) {
        if (doubles())
            runState.doubleReference[j] = v;
        else
            runState.floatReference[j] = static_cast<float>(v);
    }
    void copyResultsToReference() {
        for (int j = 0; j < kTableEntries; ++j) setReference(j, result(j));
    }
    // Lines the call wrote, read back from the file after a flush.
    std::vector<std::string> bodyAfterFlush() {
        flushReport(runState.reportFile);
        return reportBody();
    }
};

TEST_P(ComputeKernels, ReferencePassStoresEveryResultNearItsOperand) {
    for (int j = 0; j < kTableEntries; ++j) {
        if (doubles())
            runState.doubleResults[j] = std::nan("");
        else
            runState.floatResults[j] = std::nanf("");
    }
    runState.referencePass = 1;
    callSelectedKernel();
    const double tolerance = doubles() ? 1e-14 : 1e-6;
    for (int j = 0; j < kTableEntries; ++j)
        ASSERT_NEAR(result(j) / operand(j), 1.0, tolerance) << "entry " << j;
    EXPECT_TRUE(bodyAfterFlush().empty());
}

TEST_P(ComputeKernels, TimedCallReproducesTheReferenceAndCountsItsWork) {
    runState.totalMflop = 10.0;
    callSelectedKernel();
    EXPECT_EQ(runState.errorCount, 0);
    EXPECT_EQ(runState.callMflop, runState.repeatCount * 25 * 0.032768);
    EXPECT_EQ(runState.totalMflop, 10.0 + runState.callMflop);
    EXPECT_TRUE(bodyAfterFlush().empty());
}

TEST_P(ComputeKernels, EdgeCountsForOneAndMostRepeats) {
    for (int repeats : {1, 1024}) {
        runState.repeatCount = repeats;
        runState.referencePass = 1;
        callSelectedKernel();
        EXPECT_DOUBLE_EQ(runState.callMflop, repeats == 1 ? 0.8192 : 838.8608);
    }
}

// Two wrong entries in one group give one line; a wrong entry in another
// group gives another. Each is flushed at once, and errorCount stays 0.
TEST_P(ComputeKernels, WrongReferenceGivesOneFlushedLinePerGroup) {
    const int lanes = GetParam().lanes;
    setReference(lanes, 1.0);
    setReference(lanes + 1, 2.0);
    setReference(20 * lanes, std::nan(""));
    callSelectedKernel();
    EXPECT_EQ(runState.errorCount, 0);
    std::vector<std::string> body = reportBody();  // no extra flush: these are flushed
    EXPECT_EQ(body, std::vector<std::string>(2, "ERR=1"));
}

// A NaN lane fails the agreement check (not flushed by itself) and then the
// reference check, even where the reference holds the same NaN.
TEST_P(ComputeKernels, NanLaneFailsBothChecks) {
    setOperand(3, std::nan(""));
    runState.referencePass = 1;
    callSelectedKernel();
    EXPECT_TRUE(reportBody().empty()) << "the agreement line waits for a flush";
    copyResultsToReference();
    ASSERT_TRUE(std::isnan(result(3)));
    runState.referencePass = 0;
    callSelectedKernel();
    EXPECT_EQ(bodyAfterFlush(), std::vector<std::string>(3, "ERR=1"));
    EXPECT_EQ(runState.errorCount, 0);
}

TEST_P(ComputeKernels, TouchesOnlyTheStagingArea) {
    const int stagingElements = 5 * GetParam().lanes;
    for (int i = stagingElements; i < kTableEntries; ++i) {
        if (doubles())
            runState.workDoubles[i] = -3.0;
        else
            runState.workFloats[i] = -3.0f;
    }
    callSelectedKernel();
    for (int i = stagingElements; i < kTableEntries; ++i) {
        ASSERT_EQ(doubles() ? runState.workDoubles[i] : runState.workFloats[i], -3.0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(AllForms, ComputeKernels,
                         ::testing::Values(Form{"SSE", 4}, Form{"SSE2", 2}, Form{"3DNOW", 2},
                                           Form{"AVX", 8}, Form{"AVXD", 4}, Form{"AVX512", 16},
                                           Form{"AVX512D", 8}),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.keyword);
                         });

}  // namespace
