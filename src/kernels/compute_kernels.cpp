// CPU scope: packed multiply-add chains on operands held in registers.
//
// For each group of L operands the staging area at the head of the work
// buffer receives the start vector x and the constant vectors A = 0.6/x,
// B = 0.5x, C = -0.7x and D = 1.4x. The inner loop keeps four accumulators
// and the four constants in the eight vector registers and runs each
// accumulator through (xA)B + C + D twice per pass, which carries x back to
// x, so every timed call must reproduce the reference bit for bit.
#include <cstdint>
#include <type_traits>

#include "../platform/platform.h"
#include "../platform/x87_rounding.h"
#include "../state/run_state.h"
#include "call_tables.h"
#include "compute_loops.h"
#include "fused_chain.h"
#include "fused_loops.h"
#include "kernel_table.h"

namespace {

constexpr std::int32_t kPassesPerRepeat = 25;
constexpr double kMflopPerPass = 0.032768;  // 1024 operands x 32 operations

struct SingleForm {
    using Element = float;
    static constexpr float kA = 0.6f, kB = 0.5f, kC = -0.7f, kD = 1.4f;
};
struct DoubleForm {
    using Element = double;
    static constexpr double kA = 0.6, kB = 0.5, kC = -0.7, kD = 1.4;
};

// Positions 0..5L-1 of the work buffer: x, then A, B, C and D of each lane.
template <typename Form>
void stageGroup(typename Form::Element* area, const typename Form::Element* operands, int lanes) {
    using Element = typename Form::Element;
    for (int k = 0; k < lanes; ++k) {
        volatile Element x = operands[k];
        X87DoubleRounding doubleRounding;
        area[k] = x;
        area[lanes + k] = Form::kA / x;
        area[2 * lanes + k] = Form::kB * x;
        area[3 * lanes + k] = Form::kC * x;
        area[4 * lanes + k] = Form::kD * x;
    }
}

// The accumulators of a group must agree lane by lane; at most one line
// per group, not flushed.
template <typename Element>
void checkAgreement(WorkerState& worker, const Element* area, int lanes, int accumulators = 4) {
    for (int k = 0; k < lanes; ++k) {
        for (int accumulator = 1; accumulator < accumulators; ++accumulator) {
            if (!(area[k] == area[accumulator * lanes + k])) {
                recordErrorLine(worker, false);
                return;
            }
        }
    }
}

// Reference pass: accumulator 0 becomes the group's results. Timed call:
// it must equal the reference; at most one line per group, flushed.
template <typename Element>
void storeOrCompare(WorkerState& worker, const Element* area, Element* results,
                    const Element* reference, int lanes) {
    if (worker.referencePass) {
        for (int k = 0; k < lanes; ++k) results[k] = area[k];
        return;
    }
    for (int k = 0; k < lanes; ++k) {
        if (!(reference[k] == area[k])) {
            recordErrorLine(worker, true);
            return;
        }
    }
}

// A group is one vector of L lanes: 1024 / L groups per call. Every group's
// loop must have run every pass the call counts.
template <typename Form, typename Loop>
void runComputeCall(WorkerState& s, int lanes, Loop loop) {
    using Element = typename Form::Element;
    const CallTables<Element> tables = callTables<Element>(s);
    Element* area = tables.work;
    s.errorCount = 0;
    const std::int32_t passes = s.repeatCount * kPassesPerRepeat;
    s.callMflop = multiplyRoundedOnce(passes, kMflopPerPass);
    bool everyPassRan = true;
    for (int base = 0; base < kTableEntries; base += lanes) {
        stageGroup<Form>(area, tables.operands + base, lanes);
        everyPassRan = loop(area, passes) == static_cast<LoopCount>(passes) && everyPassRan;
        platform::inspectAccumulators(area, lanes, sizeof(Element));
        checkAgreement(s, area, lanes);
        storeOrCompare(s, area, tables.results + base, tables.reference + base, lanes);
    }
    if (!everyPassRan) {
        failCallForUncountedWork(s);
        s.callMflop = 0.0;
        return;
    }
    s.totalMflop = addRoundedOnce(s.totalMflop, s.callMflop);
}

// The peak forms: positions 0..3L-1 of the work buffer hold x, the chain's
// multiplier and its third vector (q, or NEON's Q) of each lane.
template <typename Chain, typename Element>
void stageFusedGroup(Element* area, const Element* operands, int lanes) {
    for (int k = 0; k < lanes; ++k) {
        volatile Element x = operands[k];
        X87DoubleRounding doubleRounding;
        area[k] = x;
        area[lanes + k] = Chain::kMultiplier;
        area[2 * lanes + k] = Chain::kComputeFactor * x;
    }
}

// 24 steps of the accumulators, each a vector fused multiply-add (two in
// NEON's step) of two operations per lane, in each pass.
constexpr std::int32_t kFusedPassesPerRepeat = 32;
constexpr double kFusedMflopPerPass = 0.049152;  // 1024 operands x 24 x 2 operations

template <typename Chain, typename Loop>
void runFusedComputeCall(WorkerState& s, int lanes, int accumulators, Loop loop) {
    using Element = std::remove_const_t<decltype(Chain::kMultiplier)>;
    const CallTables<Element> tables = callTables<Element>(s);
    Element* area = tables.work;
    s.errorCount = 0;
    const std::int32_t passes = s.repeatCount * kFusedPassesPerRepeat;
    const InstructionSet set = kernelRow(runState.testKind)->instructionSet;
    s.callMflop = multiplyRoundedOnce(passes, kFusedMflopPerPass * fusedMultiplyAddsPerStep(set));
    bool everyPassRan = true;
    for (int base = 0; base < kTableEntries; base += lanes) {
        stageFusedGroup<Chain>(area, tables.operands + base, lanes);
        everyPassRan = loop(area, passes) == static_cast<LoopCount>(passes) && everyPassRan;
        platform::inspectAccumulators(area, lanes, sizeof(Element));
        checkAgreement(s, area, lanes, accumulators);
        storeOrCompare(s, area, tables.results + base, tables.reference + base, lanes);
    }
    if (!everyPassRan) {
        failCallForUncountedWork(s);
        s.callMflop = 0.0;
        return;
    }
    s.totalMflop = addRoundedOnce(s.totalMflop, s.callMflop);
}

}  // namespace

int fusedMultiplyAddsPerStep(InstructionSet instructionSet) {
    const bool neon = instructionSet == InstructionSet::NeonFma ||
                      instructionSet == InstructionSet::NeonFmaDouble;
    return neon ? 2 : 1;
}

std::int32_t fusedChainSteps(InstructionSet instructionSet, std::int32_t repeatCount) {
#if defined(__aarch64__)
    (void)instructionSet;
    const int accumulators = kFusedAccumulatorsArm64;
#else
    const bool avx512 = instructionSet == InstructionSet::Avx512Fma ||
                        instructionSet == InstructionSet::Avx512FmaDouble;
    const int accumulators = avx512 ? kFusedAccumulatorsAvx512 : kFusedAccumulatorsAvx;
#endif
    return repeatCount * kFusedPassesPerRepeat * (kFusedOperationsPerPass / accumulators);
}

#if defined(__aarch64__)
int computeKernelNeon(WorkerState& worker) {
    runComputeCall<SingleForm>(worker, 4, runComputeLoopNeon);
    return 1;
}

int computeKernelNeonDouble(WorkerState& worker) {
    runComputeCall<DoubleForm>(worker, 2, runComputeLoopNeonDouble);
    return 1;
}

int computeKernelSve(WorkerState& worker) {
    runComputeCall<SingleForm>(worker, rowLanes(kernelRowFor(InstructionSet::Sve, Scope::Cpu)),
                               runComputeLoopSve);
    return 1;
}

int computeKernelSveDouble(WorkerState& worker) {
    runComputeCall<DoubleForm>(worker,
                               rowLanes(kernelRowFor(InstructionSet::SveDouble, Scope::Cpu)),
                               runComputeLoopSveDouble);
    return 1;
}

int computeKernelNeonFma(WorkerState& worker) {
    runFusedComputeCall<NeonFusedChain<float>>(worker, 4, kFusedAccumulatorsArm64,
                                               runFusedComputeLoopNeon);
    return 1;
}

int computeKernelNeonFmaDouble(WorkerState& worker) {
    runFusedComputeCall<NeonFusedChain<double>>(worker, 2, kFusedAccumulatorsArm64,
                                                runFusedComputeLoopNeonDouble);
    return 1;
}

int computeKernelSveFma(WorkerState& worker) {
    runFusedComputeCall<FusedChain<float>>(
        worker, rowLanes(kernelRowFor(InstructionSet::SveFma, Scope::Cpu)), kFusedAccumulatorsArm64,
        runFusedComputeLoopSve);
    return 1;
}

int computeKernelSveFmaDouble(WorkerState& worker) {
    runFusedComputeCall<FusedChain<double>>(
        worker, rowLanes(kernelRowFor(InstructionSet::SveFmaDouble, Scope::Cpu)),
        kFusedAccumulatorsArm64, runFusedComputeLoopSveDouble);
    return 1;
}
#else
int computeKernelSse(WorkerState& worker) {
    runComputeCall<SingleForm>(worker, 4, runComputeLoopSse);
    return 1;
}

int computeKernelSse2(WorkerState& worker) {
    runComputeCall<DoubleForm>(worker, 2, runComputeLoopSse2);
    return 1;
}

int computeKernel3dNow(WorkerState& worker) {
    runComputeCall<SingleForm>(worker, 2, runComputeLoop3dNow);
    return 1;
}

int computeKernelAvx(WorkerState& worker) {
    runComputeCall<SingleForm>(worker, 8, runComputeLoopAvx);
    return 1;
}

int computeKernelAvxDouble(WorkerState& worker) {
    runComputeCall<DoubleForm>(worker, 4, runComputeLoopAvxDouble);
    return 1;
}

int computeKernelAvx512(WorkerState& worker) {
    runComputeCall<SingleForm>(worker, 16, runComputeLoopAvx512);
    return 1;
}

int computeKernelAvx512Double(WorkerState& worker) {
    runComputeCall<DoubleForm>(worker, 8, runComputeLoopAvx512Double);
    return 1;
}

int computeKernelAvxFma(WorkerState& worker) {
    runFusedComputeCall<FusedChain<float>>(worker, 8, kFusedAccumulatorsAvx,
                                           runFusedComputeLoopAvx);
    return 1;
}

int computeKernelAvxFmaDouble(WorkerState& worker) {
    runFusedComputeCall<FusedChain<double>>(worker, 4, kFusedAccumulatorsAvx,
                                            runFusedComputeLoopAvxDouble);
    return 1;
}

int computeKernelAvx512Fma(WorkerState& worker) {
    runFusedComputeCall<FusedChain<float>>(worker, 16, kFusedAccumulatorsAvx512,
                                           runFusedComputeLoopAvx512);
    return 1;
}

int computeKernelAvx512FmaDouble(WorkerState& worker) {
    runFusedComputeCall<FusedChain<double>>(worker, 8, kFusedAccumulatorsAvx512,
                                            runFusedComputeLoopAvx512Double);
    return 1;
}
#endif
