// The ARM64 probe: Advanced SIMD (NEON) and SVE as the system reports them,
// one test instruction of each under the illegal-instruction catcher, and
// SVE's vector length, which decides the SVE forms' lanes at run time.
#include "../processor_probe.h"

#include <cstring>

#include "../../platform/platform.h"
#include "../../state/run_state.h"
#include "../command_line.h"

namespace {

// SVE allows 128 to 2048 bits. The kernels' windows, chunks and steps
// divide the 1024-entry tables and every size of the size tables only when
// the length is a power of two; so does every processor built so far.
constexpr std::uint32_t kShortestVectorBytes = 16;
constexpr std::uint32_t kLongestVectorBytes = 256;

bool runsWithoutFault(platform::TestInstruction instruction) {
    return !platform::faultsAsIllegalInstruction(instruction);
}

bool isPowerOfTwo(std::uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// A length that is not a power of two (the architecture first allowed any
// multiple of 128 bits) is lowered to the power of two below it, which the
// system grants every thread; the processor's own is kept for --help.
void lowerToPowerOfTwo() {
    RunState& s = runState;
    std::uint32_t lower = kShortestVectorBytes;
    while (lower * 2 < s.sveVectorBytes) lower *= 2;
    const std::uint32_t granted = platform::setSveVectorBytes(lower);
    if (granted == 0) return;  // the refusal names the length as it is
    s.sveNativeVectorBytes = s.sveVectorBytes;
    s.sveVectorBytes = granted;
}

// SVE measures at the longest length the processor and system allow, not
// at the system's default for a program (which Linux keeps at 512 bits or
// below): the system grants the longest it supports up to the request.
// The threads the program starts later keep it.
void askForTheLongestLength() {
    RunState& s = runState;
    s.sveDefaultVectorBytes = platform::sveVectorBytes();
    s.sveVectorBytes = s.sveDefaultVectorBytes;
    if (s.sveDefaultVectorBytes == 0) return;
    const std::uint32_t longest = platform::setSveVectorBytes(kLongestVectorBytes);
    if (longest != 0) s.sveVectorBytes = longest;
    if (s.sveVectorBytes > kShortestVectorBytes && !isPowerOfTwo(s.sveVectorBytes))
        lowerToPowerOfTwo();
}

const char* neonRefusal() {
    if (!runState.cpuHasNeon) return "the system does not report Advanced SIMD (NEON)";
    if (!runState.osRunsNeon) return "the system refuses Advanced SIMD instructions";
    return nullptr;
}

const char* sveRefusal() {
    const RunState& s = runState;
    if (!s.cpuHasSve) return "the system does not report SVE";
    if (!s.osRunsSve) return "the system refuses SVE instructions";
    static char reason[96];
    if (s.sveVectorBytes < kShortestVectorBytes || s.sveVectorBytes > kLongestVectorBytes ||
        !isPowerOfTwo(s.sveVectorBytes)) {
        platform::formatText(reason, sizeof reason,
                             "the SVE vector length is %u bits, not a power of two from 128 to "
                             "2048",
                             static_cast<unsigned>(s.sveVectorBytes * 8));
        return reason;
    }
    return nullptr;
}

}  // namespace

void probeProcessor() {
    RunState& s = runState;
    s.cpuHasNeon = s.osRunsNeon = s.cpuHasSve = s.osRunsSve = 0;
    s.sveVectorBytes = s.sveDefaultVectorBytes = 0;
    if (platform::reportsAdvancedSimd()) {
        s.cpuHasNeon = 1;
        s.osRunsNeon = runsWithoutFault(platform::TestInstruction::AdvancedSimdEor);
    }
    s.sveNativeVectorBytes = 0;
    if (platform::reportsSve()) {
        s.cpuHasSve = 1;
        s.osRunsSve = runsWithoutFault(platform::TestInstruction::SveEor);
        if (s.osRunsSve) askForTheLongestLength();
    }
}

const char* processorRefusal() {
    if (!runState.cpuHasNeon && !runState.cpuHasSve)
        return "this processor reports neither Advanced SIMD (NEON) nor SVE";
    return nullptr;
}

const char* instructionSetRefusal(InstructionSet instructionSet) {
    switch (instructionSet) {
        case InstructionSet::Neon:
        case InstructionSet::NeonDouble:
        case InstructionSet::NeonFma:
        case InstructionSet::NeonFmaDouble:
            return neonRefusal();
        case InstructionSet::Sve:
        case InstructionSet::SveDouble:
        case InstructionSet::SveFma:
        case InstructionSet::SveFmaDouble:
            return sveRefusal();
        case InstructionSet::Chase:
            return nullptr;  // plain integer loads, which every processor runs
        default:
            return "it is an x86 form";
    }
}

// AVX2 is an x86 form, refused before this is asked.
const char* avx2Refusal() {
    return "it is an x86 form";
}

// A thread keeps the length of the thread that started it; a system that
// did otherwise would have the worker compute other lanes than counted.
bool threadRunsFormAsProbed(char* reason, std::size_t size) {
    const RunState& s = runState;
    const KernelRow* row = kernelRow(s.testKind);
    if (!row || row->lanes != kVectorLengthLanes) return true;
    const std::uint32_t bytes = platform::sveVectorBytes();
    if (bytes == s.sveVectorBytes) return true;
    platform::formatText(
        reason, size, "runs SVE at %u bits, not at the %u bits the run counts with",
        static_cast<unsigned>(bytes * 8), static_cast<unsigned>(s.sveVectorBytes * 8));
    return false;
}

void describeFormsOnThisMachine(char* text, std::size_t bytes) {
    const RunState& s = runState;
    platform::formatText(text, bytes, "Forms on this processor and system:\n");
    for (TestKind kind = 0; kind <= kLastTestKind; ++kind) {
        const KernelRow* row = kernelRow(kind);
        if (!row || row->scope != Scope::Cpu) continue;
        const char* refusal = instructionSetRefusal(row->instructionSet);
        std::size_t used = std::strlen(text);
        platform::formatText(text + used, bytes - used, "  %-8s %s%s", row->instructionSetName,
                             refusal ? "does not run: " : "runs", refusal ? refusal : "");
        used = std::strlen(text);
        if (!refusal && row->lanes == kVectorLengthLanes)
            platform::formatText(text + used, bytes - used,
                                 " (vector length %u bits, %d lanes, CACHE from %d KB)",
                                 static_cast<unsigned>(s.sveVectorBytes * 8), rowLanes(*row),
                                 static_cast<int>(smallestCacheSizeKb(*row)));
        used = std::strlen(text);
        if (!refusal && row->lanes == kVectorLengthLanes && s.sveNativeVectorBytes)
            platform::formatText(text + used, bytes - used,
                                 ", lowered from the processor's %u bits to a power of two",
                                 static_cast<unsigned>(s.sveNativeVectorBytes * 8));
        used = std::strlen(text);
        platform::formatText(text + used, bytes - used, "\n");
    }
    if (sveRefusal()) return;
    const std::size_t used = std::strlen(text);
    platform::formatText(text + used, bytes - used,
                         "SVE runs at the longest vector length the processor and system allow; "
                         "the system's default is %u bits.\n",
                         static_cast<unsigned>(s.sveDefaultVectorBytes * 8));
}
