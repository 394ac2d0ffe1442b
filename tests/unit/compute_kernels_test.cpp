// The compute kernels on the real processor: what a reference pass leaves,
// what a timed call checks, and planted faults reaching the report.
#include <cmath>
#include <limits>
#include <string>

#include "kernels/kernel_table.h"
#include "platform/test_seam.h"
#include "run/processor_probe.h"
#include "run/startup.h"
#include "run_fixture.h"
#include "table_elements.h"
#include "workload/kernel_call.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

struct Form {
    const char* keyword;
    int lanes;    // kVectorLengthLanes: the processor's vector length decides
    bool hasNan;  // IEEE arithmetic; 3DNow! has no NaN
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
        SKIP_WHERE_REFUSED(GetParam().keyword)
            << " (an emulated run or the machine-code tests cover it)";
        ASSERT_EQ(initialise(line.c_str()), 1);
        ASSERT_EQ(startMeasurement(), 1);
        firstWorker().referencePass = 0;
    }
    void copyResultsToReference() {
        for (int j = 0; j < kTableEntries; ++j) setReference(j, result(j));
    }
    int lanes() const { return rowLanes(*kernelRow(runState.testKind)); }
    // Lines the call wrote, read back from the file after a flush.
    std::vector<std::string> bodyAfterFlush() {
        flushReport(runState.reportFile);
        return reportBody();
    }
};

TEST_P(ComputeKernels, ReferencePassStoresEveryResultNearItsOperand) {
    fillResults(std::nan(""));
    firstWorker().referencePass = 1;
    callSelectedKernel();
    const double tolerance = runUsesDoubles() ? 1e-14 : 1e-6;
    for (int j = 0; j < kTableEntries; ++j)
        ASSERT_NEAR(result(j) / operand(j), 1.0, tolerance) << "entry " << j;
    EXPECT_TRUE(bodyAfterFlush().empty());
}

TEST_P(ComputeKernels, TimedCallReproducesTheReferenceAndCountsItsWork) {
    firstWorker().totalMflop = 10.0;
    callSelectedKernel();
    EXPECT_EQ(firstWorker().errorCount, 0);
    ASSERT_EQ(firstWorker().repeatCount, 2);
    EXPECT_DOUBLE_EQ(firstWorker().callMflop, 1.6384);  // 2 x 25 passes of 1024 x 32 operations
    EXPECT_EQ(firstWorker().totalMflop, 10.0 + firstWorker().callMflop);
    EXPECT_TRUE(bodyAfterFlush().empty());
}

TEST_P(ComputeKernels, EdgeCountsForOneAndMostRepeats) {
    for (int repeats : {1, 1024}) {
        firstWorker().repeatCount = repeats;
        firstWorker().referencePass = 1;
        callSelectedKernel();
        EXPECT_DOUBLE_EQ(firstWorker().callMflop, repeats == 1 ? 0.8192 : 838.8608);
    }
}

// Two wrong entries in one group give one line; a wrong entry in another
// group gives another. Each is flushed at once, and errorCount stays 0.
TEST_P(ComputeKernels, WrongReferenceGivesOneFlushedLinePerGroup) {
    const int lanes = this->lanes();
    setReference(lanes, 1.0);
    setReference(lanes + 1, 2.0);
    const int lastGroup = kTableEntries - lanes;
    setReference(lastGroup, faultyValue(reference(lastGroup), GetParam().hasNan));
    callSelectedKernel();
    EXPECT_EQ(firstWorker().errorCount, 0);
    std::vector<std::string> body = reportBody();  // no extra flush: these are flushed
    EXPECT_EQ(body, std::vector<std::string>(2, "ERR=1"));
}

TEST_P(ComputeKernels, TouchesOnlyTheStagingArea) {
    const int stagingElements = 5 * lanes();
    for (int i = stagingElements; i < kTableEntries; ++i) setWorkElement(i, -3.0);
    callSelectedKernel();
    for (int i = stagingElements; i < kTableEntries; ++i) {
        ASSERT_EQ(workElement(i), -3.0) << i;
    }
}

// Where the agreement seam plants its difference: accumulator 1, 2 or 3 of
// the group that holds entry `entry`, in its lane.
struct Planting {
    int accumulator;
    int entry;
};
Planting planting;
int groupsSeen = 0;

template <typename Element>
void plantFiniteDifference(void* area, int lanes) {
    Element* accumulators = static_cast<Element*>(area);
    if (groupsSeen++ != planting.entry / lanes) return;
    Element& planted = accumulators[planting.accumulator * lanes + planting.entry % lanes];
    planted = std::nextafter(planted, Element(1e30));  // one unit in the last place
}

void plantDifference(void* area, int lanes, int elementBytes) {
    if (elementBytes == sizeof(double))
        plantFiniteDifference<double>(area, lanes);
    else
        plantFiniteDifference<float>(area, lanes);
}

// A finite difference of one unit in the last place in one lane of any of
// the three accumulators that must agree with the first, planted between
// the loop's store and the check: one line, not flushed by itself; the
// first accumulator still matches the reference.
TEST_P(ComputeKernels, AccumulatorThatDisagreesByOneUnitGivesALine) {
    const int lanes = this->lanes();
    for (int accumulator = 1; accumulator < 4; ++accumulator) {
        for (int entry : {0, 7 * lanes + lanes - 1, kTableEntries - 1}) {
            SCOPED_TRACE("accumulator " + std::to_string(accumulator) + ", entry " +
                         std::to_string(entry));
            const std::size_t linesBefore = bodyAfterFlush().size();
            planting = {accumulator, entry};
            groupsSeen = 0;
            platform::seam::useAccumulatorHook(plantDifference);
            callSelectedKernel();
            platform::seam::useAccumulatorHook(nullptr);
            EXPECT_EQ(groupsSeen, kTableEntries / lanes);
            const std::vector<std::string> body = bodyAfterFlush();
            ASSERT_EQ(body.size(), linesBefore + 1);
            EXPECT_EQ(body.back(), "ERR=1");
        }
    }
}

std::string formName(const ::testing::TestParamInfo<Form>& info) {
    return info.param.keyword;
}

#if defined(__aarch64__)
const Form kNeon{"NEON", 4, true};
const Form kNeonDouble{"NEOND", 2, true};
const Form kSve{"SVE", kVectorLengthLanes, true};
const Form kSveDouble{"SVED", kVectorLengthLanes, true};
#define ALL_FORMS kNeon, kNeonDouble, kSve, kSveDouble
#define IEEE_FORMS ALL_FORMS
#else
const Form kSse{"SSE", 4, true};
const Form kSse2{"SSE2", 2, true};
const Form k3dNow{"3DNOW", 2, false};
const Form kAvx{"AVX", 8, true};
const Form kAvxDouble{"AVXD", 4, true};
const Form kAvx512{"AVX512", 16, true};
const Form kAvx512Double{"AVX512D", 8, true};
#define ALL_FORMS kSse, kSse2, k3dNow, kAvx, kAvxDouble, kAvx512, kAvx512Double
#define IEEE_FORMS kSse, kSse2, kAvx, kAvxDouble, kAvx512, kAvx512Double
#endif

INSTANTIATE_TEST_SUITE_P(AllForms, ComputeKernels, ::testing::Values(ALL_FORMS), formName);

// What only IEEE arithmetic shows: 3DNow! has no NaN.
class IeeeComputeKernels : public ComputeKernels {};

// A NaN lane fails the agreement check (not flushed by itself) and then the
// reference check, even where the reference holds the same NaN.
TEST_P(IeeeComputeKernels, NanLaneFailsBothChecks) {
    setOperand(3, std::nan(""));
    firstWorker().referencePass = 1;
    callSelectedKernel();
    EXPECT_TRUE(reportBody().empty()) << "the agreement line waits for a flush";
    copyResultsToReference();
    ASSERT_TRUE(std::isnan(result(3)));
    firstWorker().referencePass = 0;
    callSelectedKernel();
    EXPECT_EQ(bodyAfterFlush(), std::vector<std::string>(3, "ERR=1"));
    EXPECT_EQ(firstWorker().errorCount, 0);
}

INSTANTIATE_TEST_SUITE_P(IeeeForms, IeeeComputeKernels, ::testing::Values(IEEE_FORMS), formName);

}  // namespace
