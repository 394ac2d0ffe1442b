/*
 * Fills the capability fields of runState in two steps for SSE and SSE2: the feature bit tells
 * what the processor has, then a trial instruction tells whether the system lets it run. 3DNow!
 * gets the first step only.
 */
#include "processor_probe.h"

#include "../platform/platform.h"
#include "run_state.h"

namespace {

constexpr std::uint32_t kSseBit = 1u << 25;
constexpr std::uint32_t kSse2Bit = 1u << 26;
constexpr std::uint32_t k3dNowBit = 1u << 31;

}  // namespace

void probeProcessor() {
    RunState& s = runState;
    s.cpuHasSse = s.cpuHasSse2 = s.osRunsSse = s.osRunsSse2 = s.cpuHas3dNow = 0;
    // Without that instruction no feature bits can be read; the flags cleared above stay 0, so no
    // unit counts as present.
    if (!platform::hasIdentificationInstruction()) return;
    s.featureBits = platform::standardFeatureBits();
    s.extendedFeatureBits = platform::extendedFeatureBits();
    if (s.featureBits & kSseBit) {
        s.cpuHasSse = 1;
        s.osRunsSse =
            platform::faultsAsIllegalInstruction(platform::TestInstruction::Xorps) ? 0 : 1;
    }
    if (s.featureBits & kSse2Bit) {
        s.cpuHasSse2 = 1;
        s.osRunsSse2 =
            platform::faultsAsIllegalInstruction(platform::TestInstruction::Xorpd) ? 0 : 1;
    }
    // 3DNow! has no system test: its registers are the x87 registers, which
    // every system saves.
    if (s.extendedFeatureBits & k3dNowBit) s.cpuHas3dNow = 1;
}
