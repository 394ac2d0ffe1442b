#include "run_fixture.h"

#include <vector>

#include "kernels/kernel_table.h"
#include "platform/platform.h"
#include "program_runner.h"
#include "run/processor_probe.h"

namespace test_support {
namespace {

constexpr std::int64_t kFrequency = 1000000000;
double stepSeconds = 0.0;
std::vector<double> script;
std::int64_t readings = 0;

std::int64_t steppingCounter() {
    ++readings;
    return static_cast<std::int64_t>(readings * stepSeconds * kFrequency);
}

std::int64_t scriptedCounter() {
    std::size_t index = static_cast<std::size_t>(readings++);
    if (index >= script.size()) index = script.size() - 1;
    return static_cast<std::int64_t>(script[index] * kFrequency);
}

constexpr std::uint32_t kSseBit = 1u << 25;
constexpr std::uint32_t kSse2Bit = 1u << 26;
constexpr std::uint32_t k3dNowBit = 1u << 31;

}  // namespace

void useSteppingCounter(double secondsPerReading) {
    stepSeconds = secondsPerReading;
    readings = 0;
    platform::seam::useCounter(steppingCounter, kFrequency);
}

void useScriptedCounter(std::initializer_list<double> secondsAtEachReading) {
    script.assign(secondsAtEachReading);
    readings = 0;
    platform::seam::useCounter(scriptedCounter, kFrequency);
}

std::int64_t counterReadings() {
    return readings;
}

std::int16_t untouchedEscapeKey() {
    return 0;
}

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
    facts.savedStateBits = avx512 ? 0xE7 : 0x7;
    facts.structuredFeatureBits = (1u << 5) | (avx512 ? 1u << 16 : 0);  // AVX2, AVX512F
    return facts;
}

std::string refusedOnThisMachine(const std::string& keyword) {
    probeProcessor();
    for (TestKind kind = 0; kind <= kLastTestKind; ++kind) {
        const KernelRow* row = kernelRow(kind);
        if (keyword != row->instructionSetName) continue;
        const char* refusal = instructionSetRefusal(row->instructionSet);
        return refusal ? refusal : "";
    }
    return "no such form";
}

void releaseRunState() {
    RunState& s = runState;
    closeReportStream(s.reportFile);
    platform::freeAligned(s.workFloats);
    platform::freeAligned(s.workDoubles);
    s.workFloats = nullptr;
    s.workDoubles = nullptr;
    shutdown();
}

void RunFixture::SetUp() {
    resetRunState();
    platform::seam::reset();
    restoreKernels();
    directory = makeTemporaryDirectory();
}

void RunFixture::TearDown() {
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
    if (lines.size() < 5) return {};
    return std::vector<std::string>(lines.begin() + 5, lines.end());
}

}  // namespace test_support
