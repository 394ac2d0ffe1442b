// The model of the kernels' arithmetic against kernels that are wrong the
// same way in every call, which the kernels' own references cannot see:
// stand-ins, put in through the kernel table's seam, that copy each vector's
// low half into its high half, broadcast lane 0, add before they multiply,
// or fuse a multiply with the add after it. Each is written with the
// vectors of its form, so the AVX-512 ones run only where AVX-512 does (here
// or on the emulated processor). Also: the real kernels agree with the
// model, and every wide form's results equal its 128-bit twin's.
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/memory_kernels.h"
#include "model/arithmetic_model.h"
#include "platform/test_seam.h"
#include "run/main_loop.h"
#include "run/startup.h"
#include "run/tick.h"
#include "run_fixture.h"
#include "table_elements.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

enum class Fault {
    LowHalfToHighHalf,
    BroadcastLaneZero,
    AddBeforeMultiply,
    FusedMultiplyAdd,
    WrongStartInOneLane
};
constexpr int kFaultCount = 5;

template <typename Element>
struct Constants;
template <>
struct Constants<float> {
    static constexpr float kA = 0.6f, kB = 0.5f, kC = -0.7f, kD = 1.4f;
};
template <>
struct Constants<double> {
    static constexpr double kA = 0.6, kB = 0.5, kC = -0.7, kD = 1.4;
};

template <typename Element, int Lanes>
struct Vector {
    typedef Element Type __attribute__((vector_size(sizeof(Element) * Lanes)));
};

inline float fused(float a, float b, float c) {
    return __builtin_fmaf(a, b, c);
}
inline double fused(double a, double b, double c) {
    return __builtin_fma(a, b, c);
}

// The bodies are inlined into functions marked with their form's target, so
// they become that form's vector instructions.
#define STAND_IN_BODY [[gnu::always_inline]] inline

template <typename Element, int Lanes, Fault F, typename V = typename Vector<Element, Lanes>::Type>
STAND_IN_BODY void load(V* vector, const Element* from) {
    std::memcpy(vector, from, sizeof *vector);
    if (F == Fault::LowHalfToHighHalf)
        for (int i = Lanes / 2; i < Lanes; ++i) (*vector)[i] = (*vector)[i - Lanes / 2];
    if (F == Fault::BroadcastLaneZero)
        for (int i = 1; i < Lanes; ++i) (*vector)[i] = (*vector)[0];
}

// The accumulators' start: one lane of one group (`faulty`) starts from the
// value of the lane beside it, while its constants are its own.
template <typename Element, int Lanes, Fault F, typename V = typename Vector<Element, Lanes>::Type>
STAND_IN_BODY void loadStart(V* accumulator, const Element* from, bool faulty) {
    load<Element, Lanes, F>(accumulator, from);
    if (F == Fault::WrongStartInOneLane && faulty)
        (*accumulator)[Lanes - 1] = (*accumulator)[Lanes - 2];
}

// The passes of the call: its repeat count's, or the model check's short
// call's.
std::int32_t standInPasses(WorkerState& worker, std::int32_t passesPerRepeat) {
    worker.callPasses =
        worker.shortCallPasses ? worker.shortCallPasses : worker.repeatCount * passesPerRepeat;
    return worker.callPasses;
}

// (x A) B + C + D, or the fault's version of it.
template <typename Element, int Lanes, Fault F, typename V = typename Vector<Element, Lanes>::Type>
STAND_IN_BODY void chain(V* accumulator, const V& a, const V& b, const V& c, const V& d) {
    if (F == Fault::AddBeforeMultiply) {
        *accumulator = ((*accumulator + c) + d) * a * b;
        return;
    }
    *accumulator = *accumulator * a;
    if (F == Fault::FusedMultiplyAdd) {
        for (int i = 0; i < Lanes; ++i) (*accumulator)[i] = fused((*accumulator)[i], b[i], c[i]);
    } else {
        *accumulator = *accumulator * b;
        *accumulator = *accumulator + c;
    }
    *accumulator = *accumulator + d;
}

template <typename Element>
Element* ofPrecision(float* floats, double* doubles) {
    if constexpr (sizeof(Element) == sizeof(float))
        return floats;
    else
        return doubles;
}

// CPU scope: each group staged at the head of the work buffer as the real
// kernel stages it, loaded, run through two chains per pass (25 passes per
// repetition) and stored into the results. The faulty start is in the
// last lane of the last group: element 1023.
template <typename Element, int Lanes, Fault F>
STAND_IN_BODY void computeStandIn(WorkerState& worker) {
    using V = typename Vector<Element, Lanes>::Type;
    using K = Constants<Element>;
    RunState& s = runState;
    const Element* operands = ofPrecision<Element>(s.floatOperands, s.doubleOperands);
    Element* area = ofPrecision<Element>(worker.workFloats, worker.workDoubles);
    Element* results = ofPrecision<Element>(worker.floatResults, worker.doubleResults);
    worker.errorCount = 0;
    const std::int32_t chains = 2 * standInPasses(worker, 25);
    for (int base = 0; base < kTableEntries; base += Lanes) {
        for (int k = 0; k < Lanes; ++k) {
            const Element x = operands[base + k];
            area[k] = x;
            area[Lanes + k] = K::kA / x;
            area[2 * Lanes + k] = K::kB * x;
            area[3 * Lanes + k] = K::kC * x;
            area[4 * Lanes + k] = K::kD * x;
        }
        V accumulator, a, b, c, d;
        loadStart<Element, Lanes, F>(&accumulator, area, base == kTableEntries - Lanes);
        load<Element, Lanes, F>(&a, area + Lanes);
        load<Element, Lanes, F>(&b, area + 2 * Lanes);
        load<Element, Lanes, F>(&c, area + 3 * Lanes);
        load<Element, Lanes, F>(&d, area + 4 * Lanes);
        for (std::int32_t n = 0; n < chains; ++n)
            chain<Element, Lanes, F>(&accumulator, a, b, c, d);
        std::memcpy(results + base, &accumulator, sizeof accumulator);
    }
}

// CACHE scope: eight accumulators from the window, every constant loaded
// from the chunk the start phase laid out. The faulty start is in the last
// lane of the first window: element 8 x lanes - 1.
template <typename Element, int Lanes, Fault F>
STAND_IN_BODY void cacheStandIn(WorkerState& worker) {
    using V = typename Vector<Element, Lanes>::Type;
    RunState& s = runState;
    const Element* operands = ofPrecision<Element>(s.floatOperands, s.doubleOperands);
    const Element* work = ofPrecision<Element>(worker.workFloats, worker.workDoubles);
    Element* results = ofPrecision<Element>(worker.floatResults, worker.doubleResults);
    worker.errorCount = 0;
    constexpr int kWindow = 8 * Lanes;
    const std::int32_t elements = static_cast<std::int32_t>(s.blockCount * 1024.0);
    int window = 0;
    const std::int32_t passes = standInPasses(worker, 1024);
    for (std::int32_t chunk = 0; chunk < elements; chunk += 4 * kWindow) {
        V accumulator[8], a[8], b[8], c[8], d[8];
        for (int r = 0; r < 8; ++r) {
            loadStart<Element, Lanes, F>(&accumulator[r], operands + window + r * Lanes,
                                         window == 0 && r == 7);
            load<Element, Lanes, F>(&a[r], work + chunk + r * Lanes);
            load<Element, Lanes, F>(&b[r], work + chunk + kWindow + r * Lanes);
            load<Element, Lanes, F>(&c[r], work + chunk + 2 * kWindow + r * Lanes);
            load<Element, Lanes, F>(&d[r], work + chunk + 3 * kWindow + r * Lanes);
        }
        for (std::int32_t n = 0; n < passes; ++n)
            for (int r = 0; r < 8; ++r)
                chain<Element, Lanes, F>(&accumulator[r], a[r], b[r], c[r], d[r]);
        std::memcpy(results + window, accumulator, sizeof accumulator);
        window = window + kWindow > kTableEntries - 1 ? 0 : window + kWindow;
    }
}

// RAM scope: a write phase stores the (faulty) window over the whole
// buffer, the first and the last copy negated; the read pass of the real
// kernel would sum it to zero all the same.
template <typename Element, int Lanes, Fault F>
STAND_IN_BODY void memoryStandIn(WorkerState& worker) {
    using V = typename Vector<Element, Lanes>::Type;
    RunState& s = runState;
    const Element* operands = ofPrecision<Element>(s.floatOperands, s.doubleOperands);
    Element* buffer = ofPrecision<Element>(worker.workFloats, worker.workDoubles);
    const MemoryCallFigures figures =
        memoryCallFigures(kernelRow(s.testKind)->instructionSet, s.blockCount, worker.repeatCount,
                          worker.ramPhase, worker.ramOffset);
    worker.callMegabytes = figures.callMegabytes;
    worker.errorCount = 0;
    if (figures.writes) {
        worker.ramOffset = figures.nextRamOffset;
        V window[8];
        for (int r = 0; r < 8; ++r)
            load<Element, Lanes, F>(&window[r], operands + figures.windowOffset + r * Lanes);
        for (std::int32_t copy = 0; copy < figures.writeCount; ++copy)
            std::memcpy(buffer + copy * 8 * Lanes, window, sizeof window);
        // The first and the last copy negated, as the kernels write them.
        const std::int32_t last = (figures.writeCount - 1) * 8 * Lanes;
        for (int i = 0; i < 8 * Lanes; ++i) {
            buffer[i] = -buffer[i];
            buffer[last + i] = -buffer[last + i];
        }
    }
    worker.totalMegabytes += worker.callMegabytes;
}

// One kernel entry per form, scope and fault, compiled for the form's unit
// (on ARM64 Advanced SIMD, which every build has; the SVE forms' stand-ins
// work on vectors of their lanes at each vector length).
#if defined(__aarch64__)
#define FOR_UNIT(isa)
#else
#define FOR_UNIT(isa) __attribute__((target(isa)))
#endif
#define STAND_IN_FORM(Name, Element, Lanes, isa)            \
    template <Fault F>                                      \
    FOR_UNIT(isa)                                           \
    int computeStandIn##Name(WorkerState& worker) {         \
        computeStandIn<Element, Lanes, F>(worker);          \
        return 1;                                           \
    }                                                       \
    template <Fault F>                                      \
    FOR_UNIT(isa)                                           \
    int cacheStandIn##Name(WorkerState& worker) {           \
        cacheStandIn<Element, Lanes, F>(worker);            \
        return 1;                                           \
    }                                                       \
    template <Fault F>                                      \
    FOR_UNIT(isa)                                           \
    int memoryStandIn##Name(WorkerState& worker) {          \
        memoryStandIn<Element, Lanes, F>(worker);           \
        return 1;                                           \
    }                                                       \
    const KernelEntry kStandIns##Name[3][kFaultCount] = {   \
        {computeStandIn##Name<Fault::LowHalfToHighHalf>,    \
         computeStandIn##Name<Fault::BroadcastLaneZero>,    \
         computeStandIn##Name<Fault::AddBeforeMultiply>,    \
         computeStandIn##Name<Fault::FusedMultiplyAdd>,     \
         computeStandIn##Name<Fault::WrongStartInOneLane>}, \
        {cacheStandIn##Name<Fault::LowHalfToHighHalf>,      \
         cacheStandIn##Name<Fault::BroadcastLaneZero>,      \
         cacheStandIn##Name<Fault::AddBeforeMultiply>,      \
         cacheStandIn##Name<Fault::FusedMultiplyAdd>,       \
         cacheStandIn##Name<Fault::WrongStartInOneLane>},   \
        {memoryStandIn##Name<Fault::LowHalfToHighHalf>,     \
         memoryStandIn##Name<Fault::BroadcastLaneZero>, nullptr, nullptr, nullptr}};

using StandIns = const KernelEntry (*)[kFaultCount];  // by scope (CPU, CACHE, RAM), then by fault

#if defined(__aarch64__)
STAND_IN_FORM(Neon, float, 4, "")
STAND_IN_FORM(NeonDouble, double, 2, "")
STAND_IN_FORM(Single8, float, 8, "")
STAND_IN_FORM(Single16, float, 16, "")
STAND_IN_FORM(Single32, float, 32, "")
STAND_IN_FORM(Single64, float, 64, "")
STAND_IN_FORM(Double4, double, 4, "")
STAND_IN_FORM(Double8, double, 8, "")
STAND_IN_FORM(Double16, double, 16, "")
STAND_IN_FORM(Double32, double, 32, "")

// The stand-ins of an SVE form at the vector length of this processor:
// every power of two from 128 to 2048 bits.
StandIns sveStandIns(int lanes, bool doubles) {
    switch (doubles ? -lanes : lanes) {
        case 4:
            return kStandInsNeon;
        case 8:
            return kStandInsSingle8;
        case 16:
            return kStandInsSingle16;
        case 32:
            return kStandInsSingle32;
        case 64:
            return kStandInsSingle64;
        case -2:
            return kStandInsNeonDouble;
        case -4:
            return kStandInsDouble4;
        case -8:
            return kStandInsDouble8;
        case -16:
            return kStandInsDouble16;
        case -32:
            return kStandInsDouble32;
        default:
            return nullptr;
    }
}
#else
STAND_IN_FORM(Sse, float, 4, "sse2")
STAND_IN_FORM(Sse2, double, 2, "sse2")
STAND_IN_FORM(Avx, float, 8, "avx")
STAND_IN_FORM(AvxDouble, double, 4, "avx")
STAND_IN_FORM(Avx512, float, 16, "avx512f")
STAND_IN_FORM(Avx512Double, double, 8, "avx512f")
#endif

struct Form {
    const char* keyword;
    int lanes;          // kVectorLengthLanes: as many as the vector length holds
    StandIns standIns;  // null: those of the vector length
    const char* twin;   // the 128-bit form of the same precision
    bool doubles;
};

void PrintTo(const Form& form, std::ostream* out) {
    *out << form.keyword;
}

const char* const kScopes[] = {"CPU", "CACHE", "RAM"};
const char* const kFaults[] = {"low half copied into the high half", "lane 0 broadcast",
                               "add before multiply", "multiply and add fused",
                               "one lane's start from the lane beside it"};

class ModelCheck : public RunFixture, public ::testing::WithParamInterface<Form> {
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
    // Start-up and the start phase of a run of the form in `scope`; the
    // first calibration call takes 1 / repeats seconds.
    int start(const std::string& keyword, const std::string& scope, int repeats = 1,
              StartPhaseFailure* failure = nullptr, KernelEntry standIn = nullptr) {
        releaseRunState();
        resetRunState();
        platform::seam::reset();
        useSteppingCounter(1.0 / repeats);
        platform::seam::useEscapeKeyState(untouchedEscapeKey);
        // 32 KB: every window walked in every form, single or double.
        const std::string line = "F " + reportPath() + " " + keyword + " " + scope + " K 32";
        if (initialise(line.c_str()) != 1) {
            ADD_FAILURE() << "cannot start up " << line;
            return -1;
        }
        // The stand-in replaces the kernel of the kind start-up chose.
        restoreKernels();
        if (standIn) useStandInKernel(runState.testKind, standIn);
        return startMeasurement(failure);
    }
    std::vector<std::string> body() {
        flushReport(runState.reportFile);
        return reportBody();
    }
};

// The stderr line: form, scope, the element and both values.
void expectReason(const std::string& reason, const std::string& keyword, const std::string& scope,
                  int element) {
    const std::string what = scope == "RAM" ? "work buffer element" : "result";
    const std::string model = scope == "RAM" ? "the model of the written pattern has"
                                             : "the model of its arithmetic gives";
    const std::string index = element < 0 ? "[0-9]+" : std::to_string(element);
    const std::string value = R"(\S+ \(bits [0-9a-f]+\))";
    EXPECT_TRUE(std::regex_match(
        reason, std::regex(keyword + " " + scope + ": " + what + " " + index + " is " + value +
                           ", " + model + " " + value + "; nothing was measured")))
        << reason;
}

// Where a load fault first shows: the first high lane, lane 1, or the one
// lane whose start is wrong.
int firstFaultyElement(Fault fault, int lanes, int scope) {
    if (fault == Fault::LowHalfToHighHalf) return lanes / 2;
    if (fault == Fault::BroadcastLaneZero) return 1;
    if (fault == Fault::WrongStartInOneLane) return scope == 0 ? 1023 : 8 * lanes - 1;
    return -1;  // wherever the rounding first differs
}

// The lanes of the form here: its own, or the probe's vector length's.
int lanesHere(const Form& form) {
    if (form.lanes != kVectorLengthLanes) return form.lanes;
    return static_cast<int>(runState.sveVectorBytes) / (form.doubles ? 8 : 4);
}

StandIns standInsHere(const Form& form) {
#if defined(__aarch64__)
    if (!form.standIns) return sveStandIns(lanesHere(form), form.doubles);
#endif
    return form.standIns;
}

TEST_P(ModelCheck, EveryStandInIsCaughtInEveryScopeWhereItApplies) {
    const Form& form = GetParam();
    const int lanes = lanesHere(form);
    const StandIns standIns = standInsHere(form);
    ASSERT_NE(standIns, nullptr) << "no stand-ins for " << lanes << " lanes";
    for (int scope = 0; scope < 3; ++scope) {
        for (int fault = 0; fault < kFaultCount; ++fault) {
            const KernelEntry standIn = standIns[scope][fault];
            if (!standIn) continue;
            SCOPED_TRACE(std::string(kScopes[scope]) + ", " + kFaults[fault]);
            const int element = firstFaultyElement(static_cast<Fault>(fault), lanes, scope);
            StartPhaseFailure failure;
            if (scope < 2) {
                ASSERT_EQ(start(form.keyword, kScopes[scope], 1, &failure, standIn), 0);
                expectReason(failure.reason, form.keyword, kScopes[scope], element);
            } else {
                ASSERT_EQ(start(form.keyword, kScopes[scope], 1, nullptr, standIn), 1);
                runState.lifecycle = Running;
                ::testing::internal::CaptureStderr();
                runTick();
                const std::string standardError = ::testing::internal::GetCapturedStderr();
                EXPECT_EQ(runState.lifecycle, Finished);
                ASSERT_EQ(standardError.substr(0, 12), "korvantbus: ");
                ASSERT_EQ(standardError.back(), '\n');
                expectReason(standardError.substr(12, standardError.size() - 13), form.keyword,
                             "RAM", element);
            }
            EXPECT_TRUE(runState.checkFailedBeforeMeasuring);
            EXPECT_EQ(body(), std::vector<std::string>{"ERR=1"}) << "no figure, one error line";
        }
    }
}

TEST_P(ModelCheck, RealKernelsAgreeWithTheModel) {
    for (const char* scope : kScopes) {
        SCOPED_TRACE(scope);
        ASSERT_EQ(start(GetParam().keyword, scope), 1);
        if (std::string(scope) == "RAM") {
            runState.lifecycle = Running;
            runTick();
        }
        EXPECT_FALSE(runState.checkFailedBeforeMeasuring);
        for (const std::string& line : body()) EXPECT_NE(line, "ERR=1");
    }
}

// The wide form and its 128-bit twin at the same repeat count leave the
// same results, bit for bit, in every entry.
using WideForm = ModelCheck;

TEST_P(WideForm, ResultsEqualThoseOfTheTwinBitForBit) {
    const Form& form = GetParam();
    for (const char* scope : {"CPU", "CACHE"}) {
        SCOPED_TRACE(scope);
        std::vector<double> twinResults, formResults;
        for (const char* keyword : {form.twin, form.keyword}) {
            ASSERT_EQ(start(keyword, scope, 4), 1) << keyword;
            ASSERT_EQ(firstWorker().repeatCount, 4);
            std::vector<double>& results = keyword == form.twin ? twinResults : formResults;
            for (int j = 0; j < kTableEntries; ++j) results.push_back(reference(j));
        }
        for (int j = 0; j < kTableEntries; ++j)
            ASSERT_EQ(std::memcmp(&formResults[j], &twinResults[j], sizeof(double)), 0)
                << "entry " << j << ": " << formResults[j] << " against " << twinResults[j];
    }
}

// A whole run whose first call parts from the model: exit status 2, the
// header and one ERR=1 line in the report and no figure, one line on
// standard error; in CPU and CACHE scope before the calibrated call, in RAM
// scope after the first call, without MB= and RW=.
using RunAgainstTheModel = RunFixture;

// The form a command line without one runs, and its stand-ins.
#if defined(__aarch64__)
constexpr InstructionSet kDefaultSet = InstructionSet::Neon;
const StandIns kDefaultStandIns = kStandInsNeon;
#else
constexpr InstructionSet kDefaultSet = InstructionSet::Sse;
const StandIns kDefaultStandIns = kStandInsSse;
#endif

TEST_F(RunAgainstTheModel, EndsWithStatusTwoAndNoFigureOnADifference) {
    // Without P, and with two workers: each holds its own first call
    // against the model and its line reaches the report.
    for (const std::string workers : {"", " P 2"}) {
        for (const char* scope : {"CPU", "CACHE", "RAM"}) {
            SCOPED_TRACE(scope + workers);
            releaseRunState();
            resetRunState();
            platform::seam::reset();
            useSteppingCounter(0.25);
            const int scopeIndex = std::string(scope) == "CPU"     ? 0
                                   : std::string(scope) == "CACHE" ? 1
                                                                   : 2;
            restoreKernels();
            const KernelRow& row = kernelRowFor(kDefaultSet, static_cast<Scope>(scopeIndex));
            useStandInKernel(row.kind, kDefaultStandIns[scopeIndex][0]);
            const std::string keyword = row.instructionSetName;
            const std::string line = "F " + reportPath() + " " + keyword + " " + scope + workers;
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(runKorvantbus(line.c_str()), 2);
            const std::string standardError = ::testing::internal::GetCapturedStderr();
            EXPECT_TRUE(std::regex_match(
                standardError, std::regex("korvantbus: " + keyword + " " + scope + ": [^\n]*\n")))
                << standardError;
            std::vector<std::string> expected = {"ERR=1"};
            if (!workers.empty()) expected = {"Threads=2", "ERR=1", "ERR=1"};
            EXPECT_EQ(reportBody(), expected);
            EXPECT_EQ(runState.buffersAllocated, 0);
        }
    }
}

// The RAM model finds the first element that differs wherever it lies: in
// the first or the last copy (the window negated), or in a copy between
// that only the check of each element against the one a window before it
// reaches.
TEST(MemoryModel, FindsTheFirstDifferenceAnywhereInTheBuffer) {
    constexpr int kLanes = 4, kWindow = 8 * kLanes, kCopies = 64;
    std::vector<float> operands(kTableEntries), buffer(kWindow * kCopies);
    for (int j = 0; j < kTableEntries; ++j) operands[j] = 1.0f + j;
    constexpr int kWindowStart = 96;
    // The first and the last copy are the window negated.
    const auto patternAt = [&](int i) {
        const float value = operands[kWindowStart + i % kWindow];
        return i < kWindow || i >= kWindow * (kCopies - 1) ? -value : value;
    };
    const auto fill = [&] {
        for (int i = 0; i < kWindow * kCopies; ++i) buffer[i] = patternAt(i);
    };
    fill();
    EXPECT_FALSE(
        compareWithMemoryModel(operands.data(), buffer.data(), kLanes, buffer.size(), kWindowStart)
            .found);
    for (int element : {0, kWindow - 1, kWindow, 1000, kWindow * kCopies - 1}) {
        SCOPED_TRACE(element);
        fill();
        buffer[element] = -0.0f;
        if (element + 7 < kWindow * kCopies) buffer[element + 7] = 5.0f;
        const ModelDifference difference = compareWithMemoryModel(
            operands.data(), buffer.data(), kLanes, buffer.size(), kWindowStart);
        ASSERT_TRUE(difference.found);
        EXPECT_EQ(difference.element, static_cast<std::size_t>(element));
        EXPECT_EQ(difference.actualBits, 0x80000000u);
        float model = patternAt(element);
        std::uint32_t modelBits;
        std::memcpy(&modelBits, &model, sizeof modelBits);
        EXPECT_EQ(difference.modelBits, modelBits);
    }
}

std::string keywordOf(const ::testing::TestParamInfo<Form>& info) {
    return info.param.keyword;
}

#if defined(__aarch64__)
const Form kNeon{"NEON", 4, kStandInsNeon, "NEON", false};
const Form kNeonDouble{"NEOND", 2, kStandInsNeonDouble, "NEOND", true};
const Form kSve{"SVE", kVectorLengthLanes, nullptr, "NEON", false};
const Form kSveDouble{"SVED", kVectorLengthLanes, nullptr, "NEOND", true};
#define IEEE_FORMS kNeon, kNeonDouble, kSve, kSveDouble
#define WIDE_FORMS kSve, kSveDouble
#else
const Form kSse{"SSE", 4, kStandInsSse, "SSE", false};
const Form kSse2{"SSE2", 2, kStandInsSse2, "SSE2", true};
const Form kAvx{"AVX", 8, kStandInsAvx, "SSE", false};
const Form kAvxDouble{"AVXD", 4, kStandInsAvxDouble, "SSE2", true};
const Form kAvx512{"AVX512", 16, kStandInsAvx512, "SSE", false};
const Form kAvx512Double{"AVX512D", 8, kStandInsAvx512Double, "SSE2", true};
#define IEEE_FORMS kSse, kSse2, kAvx, kAvxDouble, kAvx512, kAvx512Double
#define WIDE_FORMS kAvx, kAvxDouble, kAvx512, kAvx512Double
#endif

INSTANTIATE_TEST_SUITE_P(IeeeForms, ModelCheck, ::testing::Values(IEEE_FORMS), keywordOf);
INSTANTIATE_TEST_SUITE_P(WideForms, WideForm, ::testing::Values(WIDE_FORMS), keywordOf);

}  // namespace
