#include "../processor_probe.h"

#include <cstring>

#include "../../platform/platform.h"
#include "../../state/run_state.h"

namespace {

constexpr std::uint32_t kSseBit = 1u << 25;
constexpr std::uint32_t kSse2Bit = 1u << 26;
constexpr std::uint32_t k3dNowBit = 1u << 31;
constexpr std::uint32_t kOsxsaveBit = 1u << 27;  // leaf 1 ECX
constexpr std::uint32_t kAvxBit = 1u << 28;      // leaf 1 ECX
constexpr std::uint32_t kFmaBit = 1u << 12;      // leaf 1 ECX
constexpr std::uint32_t kAvx2Bit = 1u << 5;      // leaf 7 EBX
constexpr std::uint32_t kAvx512fBit = 1u << 16;  // leaf 7 EBX
constexpr std::uint32_t kStructuredFeatureLeaf = 7;
// Leaf 0x80000000 answers with the highest extended leaf only where there
// are extended leaves; elsewhere EAX holds whatever the processor leaves
// there (a standard leaf's answer, say).
constexpr std::uint32_t kExtendedFeatureLeaf = 0x80000001u;
constexpr std::uint32_t kLastExtendedLeaf = 0x8000FFFFu;
// XCR0: SSE and AVX state (bits 1, 2); opmask, upper ZMM0-15, ZMM16-31
// (bits 5, 6, 7).
constexpr std::uint64_t kAvxStateBits = 0x6;
constexpr std::uint64_t kAvx512StateBits = 0xE0;

bool runsWithoutFault(platform::TestInstruction instruction) {
    return !platform::faultsAsIllegalInstruction(instruction);
}

// In this order: what the processor reports, what the system saves (XCR0,
// read only under OSXSAVE), then one instruction of the unit. Leaf 7 is
// asked only of a processor that offers it.
void probeWideUnits() {
    RunState& s = runState;
    s.cpuHasAvx = s.osSavesAvx = s.osRunsAvx = 0;
    s.cpuHasAvx512 = s.osSavesAvx512 = s.osRunsAvx512 = 0;
    s.highestStandardLeaf = platform::highestStandardLeaf();
    s.standardFeatureBitsEcx = platform::standardFeatureBitsEcx();
    s.structuredFeatureBits =
        s.highestStandardLeaf >= kStructuredFeatureLeaf ? platform::structuredFeatureBits() : 0;
    const bool osxsave = (s.standardFeatureBitsEcx & kOsxsaveBit) != 0;
    s.savedStateBits = osxsave ? platform::savedStateBits() : 0;

    // The AVX bit says what the processor has; OSXSAVE that the system
    // enabled the extended state, without which it saves no AVX register.
    s.cpuHasAvx = (s.standardFeatureBitsEcx & kAvxBit) != 0;
    s.osSavesAvx = s.cpuHasAvx && osxsave && (s.savedStateBits & kAvxStateBits) == kAvxStateBits;
    s.osRunsAvx = s.osSavesAvx && runsWithoutFault(platform::TestInstruction::Vxorps);
    if (!s.osRunsAvx) return;
    s.cpuHasAvx512 = (s.structuredFeatureBits & kAvx512fBit) != 0;
    s.osSavesAvx512 = s.cpuHasAvx512 && (s.savedStateBits & kAvx512StateBits) == kAvx512StateBits;
    s.osRunsAvx512 = s.osSavesAvx512 && runsWithoutFault(platform::TestInstruction::Vpxord);
}

const char* sseRefusal() {
    if (!runState.cpuHasSse) return "the processor does not report SSE";
    if (!runState.osRunsSse) return "the system refuses SSE instructions";
    return nullptr;
}

const char* sse2Refusal() {
    if (const char* reason = sseRefusal()) return reason;
    if (!runState.cpuHasSse2) return "the processor does not report SSE2";
    if (!runState.osRunsSse2) return "the system refuses SSE2 instructions";
    return nullptr;
}

const char* avxRefusal() {
    if (!runState.cpuHasAvx) return "the processor does not report AVX";
    if (!runState.osSavesAvx)
        return runState.standardFeatureBitsEcx & kOsxsaveBit
                   ? "the operating system does not save the AVX registers"
                   : "the operating system does not enable AVX";
    if (!runState.osRunsAvx) return "the system refuses AVX instructions";
    return nullptr;
}

// FMA3 is reported beside AVX and runs on the AVX state.
const char* fmaRefusal() {
    if (const char* reason = avxRefusal()) return reason;
    if (!(runState.standardFeatureBitsEcx & kFmaBit)) return "the processor does not report FMA";
    return nullptr;
}

const char* avx512Refusal() {
    if (const char* reason = avxRefusal()) return reason;
    if (!runState.cpuHasAvx512) return "the processor does not report AVX-512F";
    if (!runState.osSavesAvx512) return "the operating system does not save the AVX-512 registers";
    if (!runState.osRunsAvx512) return "the system refuses AVX-512 instructions";
    return nullptr;
}

}  // namespace

void probeProcessor() {
    RunState& s = runState;
    s.cpuHasSse = s.cpuHasSse2 = s.osRunsSse = s.osRunsSse2 = s.cpuHas3dNow = 0;
    s.cpuHasAvx = s.osSavesAvx = s.osRunsAvx = 0;
    s.cpuHasAvx512 = s.osSavesAvx512 = s.osRunsAvx512 = 0;
    if (!platform::hasIdentificationInstruction()) return;
    s.featureBits = platform::standardFeatureBits();
    const std::uint32_t highestExtendedLeaf = platform::highestExtendedLeaf();
    s.extendedFeatureBits =
        highestExtendedLeaf >= kExtendedFeatureLeaf && highestExtendedLeaf <= kLastExtendedLeaf
            ? platform::extendedFeatureBits()
            : 0;
    if (s.featureBits & kSseBit) {
        s.cpuHasSse = 1;
        s.osRunsSse = runsWithoutFault(platform::TestInstruction::Xorps);
    }
    if (s.featureBits & kSse2Bit) {
        s.cpuHasSse2 = 1;
        s.osRunsSse2 = runsWithoutFault(platform::TestInstruction::Xorpd);
    }
    // 3DNow! has no system test: its registers are the x87 registers, which
    // every system saves.
    if (s.extendedFeatureBits & k3dNowBit) s.cpuHas3dNow = 1;
    probeWideUnits();
}

const char* processorRefusal() {
    if (!runState.cpuHasSse && !runState.cpuHasSse2 && !runState.cpuHas3dNow)
        return "this processor reports none of SSE, SSE2 and 3DNow!";
    return nullptr;
}

const char* instructionSetRefusal(InstructionSet instructionSet) {
    switch (instructionSet) {
        case InstructionSet::Sse:
            return sseRefusal();
        case InstructionSet::Sse2:
            return sse2Refusal();
        case InstructionSet::ThreeDNow:
            return runState.cpuHas3dNow ? nullptr : "the processor does not report 3DNow!";
        case InstructionSet::Avx:
        case InstructionSet::AvxDouble:
            return avxRefusal();
        case InstructionSet::Avx512:
        case InstructionSet::Avx512Double:
        case InstructionSet::Avx512Fma:  // fused multiply-add is part of AVX-512F
        case InstructionSet::Avx512FmaDouble:
            return avx512Refusal();
        case InstructionSet::AvxFma:
        case InstructionSet::AvxFmaDouble:
            return fmaRefusal();
        case InstructionSet::Chase:
            return nullptr;  // plain integer loads, which every processor runs
        default:
            return "it is an ARM64 form";
    }
}

const char* avx2Refusal() {
    if (const char* reason = avxRefusal()) return reason;
    if (!(runState.structuredFeatureBits & kAvx2Bit)) return "the processor does not report AVX2";
    return nullptr;
}

// Every x86 thread runs every form alike.
bool threadRunsFormAsProbed(char*, std::size_t) {
    return true;
}

void describeFormsOnThisMachine(char* text, std::size_t bytes) {
    platform::formatText(text, bytes, "Forms on this processor and system:\n");
    for (TestKind kind = 0; kind <= kLastTestKind; ++kind) {
        const KernelRow* row = kernelRow(kind);
        if (!row || row->scope != Scope::Cpu) continue;
        const char* refusal = instructionSetRefusal(row->instructionSet);
        const std::size_t used = std::strlen(text);
        platform::formatText(text + used, bytes - used, "  %-8s %s%s\n", row->instructionSetName,
                             refusal ? "does not run: " : "runs", refusal ? refusal : "");
    }
}
