#include "run_fixture.h"

#include <atomic>
#include <cmath>
#include <ostream>
#include <vector>

#include "kernels/kernel_table.h"
#include "platform/platform.h"
#include "program_runner.h"
#include "run/processor_probe.h"

namespace test_support {
namespace {

constexpr CounterOrigin kZero = {"zero", 0, 1000000000};
CounterOrigin origin = kZero;
double stepSeconds = 0.0;
std::vector<double> script;
// Atomic: the workers of a run with P read the counter at once.
std::atomic<long> readings{0};  // 32 bits on i486: no library call

std::int64_t steppingCounter() {
    // Counts before reading, so the first reading stands at one step, not at 0 s: with 0.5 s steps
    // from the zero origin at 1 GHz, the third is 1500000000. The atomic increment gives workers
    // reading at once different values.
    const long reading = ++readings;
    return counterAt(reading * stepSeconds);
}

std::int64_t scriptedCounter() {
    // Counts after reading, so the first call takes entry 0. The list must hold at least one
    // value, as the last index is derived from its size.
    std::size_t index = static_cast<std::size_t>(readings++);
    if (index >= script.size()) index = script.size() - 1;
    return counterAt(script[index]);
}

#if !defined(__aarch64__)
constexpr std::uint32_t kSseBit = 1u << 25;
constexpr std::uint32_t kSse2Bit = 1u << 26;
constexpr std::uint32_t k3dNowBit = 1u << 31;
#endif

}  // namespace

// Starts at 4194967296 counts, so 100000000 more reach 2^32. The cast makes the shift 64 bits
// wide.
const CounterOrigin kTenSecondsBelowTwoTo32 = {"10 s below 2^32 at 10 MHz",
                                               (std::int64_t(1) << 32) - 10 * 10000000, 10000000};
const CounterOrigin kThirtyDaysOfUptime = {"30 days of uptime at 1 GHz",
                                           std::int64_t(30) * 86400 * 1000000000, 1000000000};
const CounterOrigin kCounterOrigins[2] = {kTenSecondsBelowTwoTo32, kThirtyDaysOfUptime};

void PrintTo(const CounterOrigin& o, std::ostream* out) {
    *out << o.name;
}

void startCountersAt(const CounterOrigin& chosen) {
    origin = chosen;
}

std::int64_t counterAt(double seconds) {
    // Only the offset passes through floating point; the start is added as an integer and stays
    // exact. At 10 MHz, 0.5 s adds 5000000 counts.
    return origin.start + std::llround(seconds * static_cast<double>(origin.frequency));
}

std::int64_t standInFrequency() {
    return origin.frequency;
}

void useCounterFunction(std::int64_t (*readCounter)()) {
    // The frequency is handed over at this moment, so startCountersAt belongs before the counter
    // is installed; otherwise the readings follow the new origin while the seam was given the old
    // frequency.
    platform::seam::useCounter(readCounter, origin.frequency);
}

void useSteppingCounter(double secondsPerReading) {
    stepSeconds = secondsPerReading;
    readings = 0;
    useCounterFunction(steppingCounter);
}

void useScriptedCounter(std::initializer_list<double> secondsAtEachReading) {
    script.assign(secondsAtEachReading);
    readings = 0;
    useCounterFunction(scriptedCounter);
}

std::int64_t counterReadings() {
    return readings;
}

std::int16_t untouchedEscapeKey() {
    return 0;
}

#if !defined(__aarch64__)
platform::seam::ProcessorFacts processorWith(bool sse, bool sse2, bool threeDNow) {
    platform::seam::ProcessorFacts facts;
    facts.standardFeatureBits = (sse ? kSseBit : 0) | (sse2 ? kSse2Bit : 0);
    facts.extendedFeatureBits = threeDNow ? k3dNowBit : 0;
    return facts;
}

platform::seam::ProcessorFacts withWideUnits(platform::seam::ProcessorFacts facts, bool avx512) {
    constexpr std::uint32_t kOsxsaveAndAvx = (1u << 27) | (1u << 28);
    facts.highestStandardLeaf = 0xD;
    facts.standardFeatureBitsEcx |= kOsxsaveAndAvx;
    // 0x7 sets the x87, SSE and AVX state bits of XCR0; 0xE7 adds the three that AVX-512 needs
    // (mask registers and the two ZMM parts).
    facts.savedStateBits = avx512 ? 0xE7 : 0x7;
    facts.structuredFeatureBits = (1u << 5) | (avx512 ? 1u << 16 : 0);  // AVX2, AVX512F
    return facts;
}
#endif

std::string refusedOnThisMachine(const std::string& keyword) {
    probeProcessor();
    for (TestKind kind = 0; kind <= kLastTestKind; ++kind) {
        const KernelRow* row = kernelRow(kind);
        // Kinds without a row are passed over, and the first row with this name decides for the
        // keyword.
        if (!row || keyword != row->instructionSetName) continue;
        const char* refusal = instructionSetRefusal(row->instructionSet);
        return refusal ? refusal : "";
    }
    // Not empty, so SKIP_WHERE_REFUSED skips a test with an unknown keyword instead of running it.
    return "no such form";
}

void releaseRunState() {
    RunState& s = runState;
    // Workers end first, so that none is still using a buffer when it is freed below.
    platform::stopWorkers();
    closeReportStream(s.reportFile);
    for (WorkerState* worker : s.workers)
        if (worker) freeWorkBuffer(*worker);
    shutdown();
}

void RunFixture::SetUp() {
    resetRunState();
    platform::seam::reset();
    restoreKernels();
    origin = kZero;
    directory = makeTemporaryDirectory();
}

void RunFixture::TearDown() {
    // Must precede the reset, while runState still refers to the workers, buffers and report that
    // the test left.
    releaseRunState();
    resetRunState();
    platform::seam::reset();
    restoreKernels();
    removeTree(directory);
}

std::string RunFixture::reportPath(const std::string& name) const {
    return directory + "/" + name;
}

std::vector<std::string> RunFixture::reportBody(const std::string& name) const {
    std::vector<std::string> lines = reportLines(readFile(reportPath(name)));
    // Too few lines give an empty body instead of an iterator past the end; a report of the header
    // alone gives the same result.
    if (lines.size() < 5) return {};
    return std::vector<std::string>(lines.begin() + 5, lines.end());
}

}  // namespace test_support
