// CPU scope: packed multiply-add chains on operands held in registers.
//
// For each group of L operands the staging area at the head of the work
// buffer receives the start vector x and the constant vectors A = 0.6/x,
// B = 0.5x, C = -0.7x and D = 1.4x. The inner loop keeps four accumulators
// and the four constants in the eight vector registers and runs each
// accumulator through (xA)B + C + D twice per pass, which carries x back to
// x, so every timed call must reproduce the reference bit for bit.
#include <cstdint>

#include "../platform/platform.h"
#include "../report/report_lines.h"
#include "../run/run_state.h"
#include "compute_loops.h"
#include "kernel_table.h"
#include "x87_rounding.h"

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

// The four accumulators of a group must agree lane by lane; at most one
// line per group, not flushed.
template <typename Element>
void checkAgreement(const Element* area, int lanes) {
    for (int k = 0; k < lanes; ++k) {
        for (int accumulator = 1; accumulator < 4; ++accumulator) {
            if (!(area[k] == area[accumulator * lanes + k])) {
                writeErrorLine();
                return;
            }
        }
    }
}

// Reference pass: accumulator 0 becomes the group's results. Timed call:
// it must equal the reference; at most one line per group, flushed.
template <typename Element>
void storeOrCompare(const Element* area, Element* results, const Element* reference, int lanes) {
    if (runState.referencePass) {
        for (int k = 0; k < lanes; ++k) results[k] = area[k];
        return;
    }
    for (int k = 0; k < lanes; ++k) {
        if (!(reference[k] == area[k])) {
            writeErrorLineAndFlush();
            return;
        }
    }
}

// A group is one vector of L lanes: 1024 / L groups per call.
template <typename Form, typename Loop>
void runComputeCall(int lanes, typename Form::Element* area, const typename Form::Element* operands,
                    typename Form::Element* results, const typename Form::Element* reference,
                    Loop loop) {
    RunState& s = runState;
    s.errorCount = 0;
    const std::int32_t passes = s.repeatCount * kPassesPerRepeat;
    s.callMflop = multiplyRoundedOnce(passes, kMflopPerPass);
    for (int base = 0; base < kTableEntries; base += lanes) {
        stageGroup<Form>(area, operands + base, lanes);
        loop(area, passes);
        platform::inspectAccumulators(area, lanes, sizeof(typename Form::Element));
        checkAgreement(area, lanes);
        storeOrCompare(area, results + base, reference + base, lanes);
    }
    s.totalMflop = addRoundedOnce(s.totalMflop, s.callMflop);
}

}  // namespace

#if defined(__aarch64__)
int computeKernelNeon() {
    RunState& s = runState;
    runComputeCall<SingleForm>(4, s.workFloats, s.floatOperands, s.floatResults, s.floatReference,
                               runComputeLoopNeon);
    return 1;
}

int computeKernelNeonDouble() {
    RunState& s = runState;
    runComputeCall<DoubleForm>(2, s.workDoubles, s.doubleOperands, s.doubleResults,
                               s.doubleReference, runComputeLoopNeonDouble);
    return 1;
}

int computeKernelSve() {
    RunState& s = runState;
    runComputeCall<SingleForm>(rowLanes(kernelRowFor(InstructionSet::Sve, Scope::Cpu)),
                               s.workFloats, s.floatOperands, s.floatResults, s.floatReference,
                               runComputeLoopSve);
    return 1;
}

int computeKernelSveDouble() {
    RunState& s = runState;
    runComputeCall<DoubleForm>(rowLanes(kernelRowFor(InstructionSet::SveDouble, Scope::Cpu)),
                               s.workDoubles, s.doubleOperands, s.doubleResults, s.doubleReference,
                               runComputeLoopSveDouble);
    return 1;
}
#else
int computeKernelSse() {
    RunState& s = runState;
    runComputeCall<SingleForm>(4, s.workFloats, s.floatOperands, s.floatResults, s.floatReference,
                               runComputeLoopSse);
    return 1;
}

int computeKernelSse2() {
    RunState& s = runState;
    runComputeCall<DoubleForm>(2, s.workDoubles, s.doubleOperands, s.doubleResults,
                               s.doubleReference, runComputeLoopSse2);
    return 1;
}

int computeKernel3dNow() {
    RunState& s = runState;
    runComputeCall<SingleForm>(2, s.workFloats, s.floatOperands, s.floatResults, s.floatReference,
                               runComputeLoop3dNow);
    return 1;
}

int computeKernelAvx() {
    RunState& s = runState;
    runComputeCall<SingleForm>(8, s.workFloats, s.floatOperands, s.floatResults, s.floatReference,
                               runComputeLoopAvx);
    return 1;
}

int computeKernelAvxDouble() {
    RunState& s = runState;
    runComputeCall<DoubleForm>(4, s.workDoubles, s.doubleOperands, s.doubleResults,
                               s.doubleReference, runComputeLoopAvxDouble);
    return 1;
}

int computeKernelAvx512() {
    RunState& s = runState;
    runComputeCall<SingleForm>(16, s.workFloats, s.floatOperands, s.floatResults, s.floatReference,
                               runComputeLoopAvx512);
    return 1;
}

int computeKernelAvx512Double() {
    RunState& s = runState;
    runComputeCall<DoubleForm>(8, s.workDoubles, s.doubleOperands, s.doubleResults,
                               s.doubleReference, runComputeLoopAvx512Double);
    return 1;
}
#endif
