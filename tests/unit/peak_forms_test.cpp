// The peak forms (fused multiply-add chains) against their model: kernels
// that drop an accumulator, round the product before the add or skip a
// lane, put in through the kernel table's seam, are caught in the CPU and
// the CACHE scope before anything is measured, and a whole run with one
// ends with status 2 and no figure. The real kernels agree with the model.
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "platform/test_seam.h"
#include "run/main_loop.h"
#include "run/startup.h"
#include "run_fixture.h"
#include "workload/running_clock.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

enum class Fault { AccumulatorDropped, StepUnfused, LaneSkipped };
const char* const kFaults[] = {"accumulator dropped", "step unfused", "lane skipped"};

// The chain's constants, written here from the description of the chain,
// not taken from the kernels: acc x R + q; NEON's acc + acc x M, then
// acc + Q x M.
template <typename Element>
struct Chain {
    static constexpr Element kR = static_cast<Element>(-0.999);
    static constexpr Element kM = static_cast<Element>(-1.999);
};

template <typename Element>
[[gnu::always_inline]] inline Element fused(Element a, Element b, Element c) {
    if constexpr (sizeof(Element) == 4)
        return __builtin_fmaf(a, b, c);
    else
        return __builtin_fma(a, b, c);
}

// One step of a lane as the faulty kernel takes it, with the step's
// constant c (q, or NEON's Q).
template <typename Element, Fault F, bool Neon>
[[gnu::always_inline]] inline Element step(Element accumulator, Element c) {
    using K = Chain<Element>;
    if (F == Fault::StepUnfused) {
        if (!Neon) {
            volatile Element product = accumulator * K::kR;
            return product + c;
        }
        volatile Element product = accumulator * K::kM;
        accumulator = accumulator + product;
        product = c * K::kM;
        return accumulator + product;
    }
    if (!Neon) return fused(accumulator, K::kR, c);
    return fused(c, K::kM, fused(accumulator, K::kM, accumulator));
}

template <typename Element>
Element* ofPrecision(float* floats, double* doubles) {
    if constexpr (sizeof(Element) == sizeof(float))
        return floats;
    else
        return doubles;
}

// The lane a faulty kernel leaves alone: the last of every vector.
bool skipped(Fault fault, int lane, int lanes) {
    return fault == Fault::LaneSkipped && lane % lanes == lanes - 1;
}

// CPU scope: every lane from x, as many steps as the form's accumulators
// take; the dropped accumulator is the one stored, which took none.
template <typename Element, Fault F, bool Neon>
[[gnu::always_inline]] inline void computeStandIn(WorkerState& worker) {
    RunState& s = runState;
    const Element* operands = ofPrecision<Element>(s.floatOperands, s.doubleOperands);
    Element* results = ofPrecision<Element>(worker.floatResults, worker.doubleResults);
    const KernelRow& row = *kernelRow(s.testKind);
    const int lanes = rowLanes(row);
    const std::int32_t steps = fusedChainSteps(row.instructionSet, worker.repeatCount);
    worker.errorCount = 0;
    for (int j = 0; j < kTableEntries; ++j) {
        const Element x = operands[j];
        volatile Element constant = Neon ? Element(-1.5) * x : Element(3) * x;
        Element accumulator = x;
        if (F != Fault::AccumulatorDropped && !skipped(F, j, lanes))
            for (std::int32_t n = 0; n < steps; ++n)
                accumulator = step<Element, F, Neon>(accumulator, constant);
        results[j] = accumulator;
    }
}

// CACHE scope: the window's lanes through the chunk's quarters, read from
// the work buffer the start phase laid out.
template <typename Element, Fault F, bool Neon>
[[gnu::always_inline]] inline void cacheStandIn(WorkerState& worker) {
    RunState& s = runState;
    const Element* operands = ofPrecision<Element>(s.floatOperands, s.doubleOperands);
    const Element* work = ofPrecision<Element>(worker.workFloats, worker.workDoubles);
    Element* results = ofPrecision<Element>(worker.floatResults, worker.doubleResults);
    worker.errorCount = 0;
    const int lanes = rowLanes(*kernelRow(s.testKind));
    const int window = 8 * lanes;
    const std::int32_t elements = static_cast<std::int32_t>(s.blockCount * 1024.0);
    int start = 0;
    for (std::int32_t chunk = 0; chunk < elements; chunk += 4 * window) {
        for (int i = 0; i < window; ++i) {
            Element accumulator = operands[start + i];
            const bool left = (F == Fault::AccumulatorDropped && i < lanes) || skipped(F, i, lanes);
            for (std::int32_t n = 0; !left && n < worker.repeatCount * 1024; ++n)
                for (int q = 0; q < 4; ++q)
                    accumulator = step<Element, F, Neon>(accumulator, work[chunk + q * window + i]);
            results[start + i] = accumulator;
        }
        start = start + window > kTableEntries - 1 ? 0 : start + window;
    }
}

#if defined(__aarch64__)
#define STAND_IN_TARGET(isa)
#else
#define STAND_IN_TARGET(isa) __attribute__((target(isa)))
#endif

#define PEAK_STAND_INS(Name, Element, Neon, isa)                                                \
    template <Fault F>                                                                          \
    STAND_IN_TARGET(isa)                                                                        \
    int computeStandIn##Name(WorkerState& worker) {                                             \
        computeStandIn<Element, F, Neon>(worker);                                               \
        return 1;                                                                               \
    }                                                                                           \
    template <Fault F>                                                                          \
    STAND_IN_TARGET(isa)                                                                        \
    int cacheStandIn##Name(WorkerState& worker) {                                               \
        cacheStandIn<Element, F, Neon>(worker);                                                 \
        return 1;                                                                               \
    }                                                                                           \
    const KernelEntry kStandIns##Name[2][3] = {                                                 \
        {computeStandIn##Name<Fault::AccumulatorDropped>,                                       \
         computeStandIn##Name<Fault::StepUnfused>, computeStandIn##Name<Fault::LaneSkipped>},   \
        {cacheStandIn##Name<Fault::AccumulatorDropped>, cacheStandIn##Name<Fault::StepUnfused>, \
         cacheStandIn##Name<Fault::LaneSkipped>}};

#if defined(__aarch64__)
PEAK_STAND_INS(Neon, float, true, "")
PEAK_STAND_INS(NeonDouble, double, true, "")
PEAK_STAND_INS(Sve, float, false, "")
PEAK_STAND_INS(SveDouble, double, false, "")
#else
PEAK_STAND_INS(Avx, float, false, "avx,fma")
PEAK_STAND_INS(AvxDouble, double, false, "avx,fma")
PEAK_STAND_INS(Avx512, float, false, "avx512f")
PEAK_STAND_INS(Avx512Double, double, false, "avx512f")
#endif

struct PeakForm {
    const char* keyword;
    const KernelEntry (*standIns)[3];  // by scope (CPU, CACHE), then by fault
};

void PrintTo(const PeakForm& form, std::ostream* out) {
    *out << form.keyword;
}

const char* const kScopes[] = {"CPU", "CACHE"};

class PeakForms : public RunFixture, public ::testing::WithParamInterface<PeakForm> {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        restoreKernels();
        SKIP_WHERE_REFUSED(GetParam().keyword) << " (the emulated processor runs these rows)";
    }
    void TearDown() override {
        restoreKernels();
        RunFixture::TearDown();
    }
    // Start-up and the start phase in `scope` at 32 KB, the kernel of the
    // chosen kind replaced by `standIn` when given.
    int start(const std::string& scope, StartPhaseFailure* failure, KernelEntry standIn) {
        releaseRunState();
        resetRunState();
        platform::seam::reset();
        useSteppingCounter(1.0);
        platform::seam::useEscapeKeyState(untouchedEscapeKey);
        const std::string line =
            "F " + reportPath() + " " + GetParam().keyword + " " + scope + " K 32";
        if (initialise(line.c_str()) != 1) {
            ADD_FAILURE() << "cannot start up " << line;
            return -1;
        }
        restoreKernels();
        if (standIn) useStandInKernel(runState.testKind, standIn);
        return startMeasurement(failure);
    }
};

TEST_P(PeakForms, EveryPlantedFaultIsCaughtInCpuAndCache) {
    for (int scope = 0; scope < 2; ++scope) {
        for (int fault = 0; fault < 3; ++fault) {
            SCOPED_TRACE(std::string(kScopes[scope]) + ", " + kFaults[fault]);
            StartPhaseFailure failure;
            ASSERT_EQ(start(kScopes[scope], &failure, GetParam().standIns[scope][fault]), 0);
            EXPECT_TRUE(std::regex_match(
                failure.reason,
                std::regex(std::string(GetParam().keyword) + " " + kScopes[scope] +
                           ": result [0-9]+ is .*, the model of its arithmetic gives .*; "
                           "nothing was measured")))
                << failure.reason;
            EXPECT_TRUE(runState.checkFailedBeforeMeasuring);
            flushReport(runState.reportFile);
            EXPECT_EQ(reportBody(), std::vector<std::string>{"ERR=1"});
        }
    }
}

TEST_P(PeakForms, RealKernelsAgreeWithTheModel) {
    for (const char* scope : kScopes) {
        SCOPED_TRACE(scope);
        ASSERT_EQ(start(scope, nullptr, nullptr), 1);
        EXPECT_FALSE(runState.checkFailedBeforeMeasuring);
        flushReport(runState.reportFile);
        EXPECT_EQ(reportBody(), std::vector<std::string>{});
    }
}

// A whole run with a faulty kernel: status 2, one line on standard error,
// ERR=1 and no figure in the report.
TEST_P(PeakForms, WholeRunWithAFaultEndsWithStatusTwo) {
    for (int scope = 0; scope < 2; ++scope) {
        SCOPED_TRACE(kScopes[scope]);
        releaseRunState();
        resetRunState();
        platform::seam::reset();
        useSteppingCounter(0.25);
        const std::string line =
            "F " + reportPath() + " " + GetParam().keyword + " " + kScopes[scope];
        restoreKernels();
        for (TestKind kind = 0; kind <= kLastTestKind; ++kind) {
            const KernelRow* candidate = kernelRow(kind);
            if (candidate && candidate->scope == static_cast<Scope>(scope) &&
                GetParam().keyword == std::string(candidate->instructionSetName))
                useStandInKernel(kind, GetParam().standIns[scope][int(Fault::StepUnfused)]);
        }
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(runKorvantbus(line.c_str()), 2);
        const std::string standardError = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(std::regex_match(
            standardError, std::regex(std::string("korvantbus: ") + GetParam().keyword + " " +
                                      kScopes[scope] + ": [^\n]*\n")))
            << standardError;
        EXPECT_EQ(reportBody(), std::vector<std::string>{"ERR=1"});
    }
}

// A whole run without T on the stand-in counter, whose every reading moves
// it by 0.25 s: each of the four timings of the chain reads 0.25 s, so the
// clock is 2^21 additions / 0.25 s = 8.388608 MHz; the report ends in
// MF=, MHZ=8 and FPC= of MF / (MHZ x workers), one decimal.
TEST_P(PeakForms, ClockAndOperationsPerCycleFromTheStandInCounter) {
    for (const std::string workers : {"", " P 2"}) {
        SCOPED_TRACE(workers);
        releaseRunState();
        resetRunState();
        platform::seam::reset();
        useSteppingCounter(0.25);
        const std::string line = "F " + reportPath() + " " + GetParam().keyword + " CPU" + workers;
        ASSERT_EQ(runKorvantbus(line.c_str()), 0);
        const std::vector<std::string> body = reportBody();
        ASSERT_EQ(body.size(), workers.empty() ? 3u : 4u) << ::testing::PrintToString(body);
        const std::string& figure = body[body.size() - 3];
        ASSERT_EQ(figure.rfind("MF=", 0), 0u) << figure;
        const int megaflops = std::stoi(figure.substr(3));
        // With workers the threads' readings of the one counter interleave:
        // only the arithmetic from the lines is exact then.
        const std::string& clock = body[body.size() - 2];
        if (workers.empty()) {
            EXPECT_EQ(clock, "MHZ=8");
        }
        ASSERT_TRUE(std::regex_match(clock, std::regex("MHZ=[1-9][0-9]*"))) << clock;
        char expected[32];
        std::snprintf(expected, sizeof expected, "FPC=%.1f",
                      megaflops / (std::stod(clock.substr(4)) * (workers.empty() ? 1 : 2)));
        EXPECT_EQ(body.back(), expected);
    }
}

// The measurement's own time: four chains after the first reading, left
// out of every later stopwatch reading; the mean over workers and readings.
TEST_F(RunFixture, RunningClockReadingAndTheTimeItLeavesOut) {
    resetRunState();
    platform::seam::reset();
    useSteppingCounter(0.001);
    WorkerState* workers[2] = {allocateWorkerState(), allocateWorkerState()};
    runState.workers[0] = workers[0];
    runState.workers[1] = workers[1];
    runState.workerCount = 2;
    restartStopwatch();  // at 0.001 s
    const std::int64_t counts = measureRunningClock(*workers[0]);
    EXPECT_EQ(counts, counterAt(0.004) - counterAt(0.0));
    EXPECT_EQ(workers[0]->clockReadings, 1);
    EXPECT_DOUBLE_EQ(workers[0]->clockMegahertzSum, 2097152 / 1000.0);
    leaveOutOfStopwatch(counts);
    // The reading after the measurement's last is 0.002 s after the start:
    // one step for the measurement's first reading, one for this one.
    EXPECT_DOUBLE_EQ(stopwatchReading(), 0.002);
    useSteppingCounter(0.002);
    measureRunningClock(*workers[1]);
    EXPECT_DOUBLE_EQ(runningClockMegahertz(), (2097.152 + 1048.576) / 2);
    runState.workers[0] = runState.workers[1] = nullptr;
    runState.workerCount = 1;
    freeWorkerState(workers[0]);
    freeWorkerState(workers[1]);
}

std::string keywordOf(const ::testing::TestParamInfo<PeakForm>& info) {
    return info.param.keyword;
}

#if defined(__aarch64__)
INSTANTIATE_TEST_SUITE_P(Arm64, PeakForms,
                         ::testing::Values(PeakForm{"NEONFMA", kStandInsNeon},
                                           PeakForm{"NEONFMAD", kStandInsNeonDouble},
                                           PeakForm{"SVEFMA", kStandInsSve},
                                           PeakForm{"SVEFMAD", kStandInsSveDouble}),
                         keywordOf);
#else
INSTANTIATE_TEST_SUITE_P(X86, PeakForms,
                         ::testing::Values(PeakForm{"AVXFMA", kStandInsAvx},
                                           PeakForm{"AVXFMAD", kStandInsAvxDouble},
                                           PeakForm{"AVX512FMA", kStandInsAvx512},
                                           PeakForm{"AVX512FMAD", kStandInsAvx512Double}),
                         keywordOf);
#endif

}  // namespace
