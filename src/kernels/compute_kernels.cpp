// CPU scope: packed multiply-add chains on operands held in registers.
//
// For each group of L operands the staging area at the head of the work
// buffer receives the start vector x and the constant vectors A = 0.6/x,
// B = 0.5x, C = -0.7x and D = 1.4x. The inner loop keeps four accumulators
// and the four constants in the eight vector registers and runs each
// accumulator through (xA)B + C + D twice per pass, which carries x back to
// x, so every timed call must reproduce the reference bit for bit.
#include <cstdint>

#include "../report/report_lines.h"
#include "../run/run_state.h"
#include "kernel_table.h"
#include "x87_rounding.h"

namespace {

constexpr std::int32_t kPassesPerRepeat = 25;
constexpr double kMflopPerPass = 0.032768;  // 1024 operands x 32 operations

// clang-format off
// Four packed operations: accumulators 0..3 combined with constant register
// c, one after another, so no operation waits for the one before it.
#define ACCUMULATE_FOUR(op, reg, c)          \
    op " %%" reg c ", %%" reg "0\n\t"        \
    op " %%" reg c ", %%" reg "1\n\t"        \
    op " %%" reg c ", %%" reg "2\n\t"        \
    op " %%" reg c ", %%" reg "3\n\t"

// One chain step for all four accumulators: xA, xB, +C, +D (16 operations).
#define CHAIN_STEP(mul, add, reg)            \
    ACCUMULATE_FOUR(mul, reg, "4")           \
    ACCUMULATE_FOUR(mul, reg, "5")           \
    ACCUMULATE_FOUR(add, reg, "6")           \
    ACCUMULATE_FOUR(add, reg, "7")

// Loads accumulator 0 and copies it to 1..3, loads A..D into registers 4..7,
// runs the 32-operation body `passes` times and stores accumulators 0..3
// back over positions 0, L, 2L and 3L. `stride` is the byte size of one
// vector of L lanes.
#define COMPUTE_LOOP(load, mul, add, reg, stride)      \
    load "  0*" stride "(%[area]), %%" reg "0\n\t"     \
    load "  %%" reg "0, %%" reg "1\n\t"                \
    load "  %%" reg "0, %%" reg "2\n\t"                \
    load "  %%" reg "0, %%" reg "3\n\t"                \
    load "  1*" stride "(%[area]), %%" reg "4\n\t"     \
    load "  2*" stride "(%[area]), %%" reg "5\n\t"     \
    load "  3*" stride "(%[area]), %%" reg "6\n\t"     \
    load "  4*" stride "(%[area]), %%" reg "7\n\t"     \
    ".p2align 4\n"                                     \
    "1:\n\t"                                           \
    CHAIN_STEP(mul, add, reg)                          \
    CHAIN_STEP(mul, add, reg)                          \
    "dec %[passes]\n\t"                                \
    "jnz 1b\n\t"                                       \
    load "  %%" reg "0, 0*" stride "(%[area])\n\t"     \
    load "  %%" reg "1, 1*" stride "(%[area])\n\t"     \
    load "  %%" reg "2, 2*" stride "(%[area])\n\t"     \
    load "  %%" reg "3, 3*" stride "(%[area])\n\t"

#define XMM_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#define MMX_CLOBBERS "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"

// "R": the eight registers every x86 has, so the loop never needs a
// register that only 64-bit mode offers.
__attribute__((noinline, target("sse")))
void runComputeLoopSse(float* area, std::int32_t passes) {
    asm volatile(COMPUTE_LOOP("movaps", "mulps", "addps", "xmm", "16")
                 : [passes] "+R"(passes)
                 : [area] "R"(area)
                 : XMM_CLOBBERS, "memory", "cc");
}

__attribute__((noinline, target("sse2")))
void runComputeLoopSse2(double* area, std::int32_t passes) {
    asm volatile(COMPUTE_LOOP("movapd", "mulpd", "addpd", "xmm", "16")
                 : [passes] "+R"(passes)
                 : [area] "R"(area)
                 : XMM_CLOBBERS, "memory", "cc");
}

// femms before the first and after the last MMX instruction: the MMX
// registers share their storage with the x87 registers of the scalar code.
__attribute__((noinline, target("3dnow")))
void runComputeLoop3dNow(float* area, std::int32_t passes) {
    asm volatile("femms\n\t"
                 COMPUTE_LOOP("movq", "pfmul", "pfadd", "mm", "8")
                 "femms\n\t"
                 : [passes] "+R"(passes)
                 : [area] "R"(area)
                 : MMX_CLOBBERS, "memory", "cc");
}
// clang-format on

struct SingleForm {
    using Element = float;
    static constexpr float kA = 0.6f, kB = 0.5f, kC = -0.7f, kD = 1.4f;
};
struct DoubleForm {
    using Element = double;
    static constexpr double kA = 0.6, kB = 0.5, kC = -0.7, kD = 1.4;
};

// Positions 0..5L-1 of the work buffer: x, then A, B, C and D of each lane.
template <typename Form, int Lanes>
void stageGroup(typename Form::Element* area, const typename Form::Element* operands) {
    using Element = typename Form::Element;
    for (int k = 0; k < Lanes; ++k) {
        volatile Element x = operands[k];
        X87DoubleRounding doubleRounding;
        area[k] = x;
        area[Lanes + k] = Form::kA / x;
        area[2 * Lanes + k] = Form::kB * x;
        area[3 * Lanes + k] = Form::kC * x;
        area[4 * Lanes + k] = Form::kD * x;
    }
}

// The four accumulators of a group must agree lane by lane; at most one
// line per group, not flushed.
template <typename Element, int Lanes>
void checkAgreement(const Element* area) {
    for (int k = 0; k < Lanes; ++k) {
        for (int accumulator = 1; accumulator < 4; ++accumulator) {
            if (!(area[k] == area[accumulator * Lanes + k])) {
                writeErrorLine();
                return;
            }
        }
    }
}

// Reference pass: accumulator 0 becomes the group's results. Timed call:
// it must equal the reference; at most one line per group, flushed.
template <typename Element, int Lanes>
void storeOrCompare(const Element* area, Element* results, const Element* reference) {
    if (runState.referencePass) {
        for (int k = 0; k < Lanes; ++k) results[k] = area[k];
        return;
    }
    for (int k = 0; k < Lanes; ++k) {
        if (!(reference[k] == area[k])) {
            writeErrorLineAndFlush();
            return;
        }
    }
}

template <typename Form, int Lanes, typename Loop>
void runComputeCall(typename Form::Element* area, const typename Form::Element* operands,
                    typename Form::Element* results, const typename Form::Element* reference,
                    Loop loop) {
    RunState& s = runState;
    s.errorCount = 0;
    const std::int32_t passes = s.repeatCount * kPassesPerRepeat;
    s.callMflop = passes * kMflopPerPass;
    for (int base = 0; base < kTableEntries; base += Lanes) {
        stageGroup<Form, Lanes>(area, operands + base);
        loop(area, passes);
        checkAgreement<typename Form::Element, Lanes>(area);
        storeOrCompare<typename Form::Element, Lanes>(area, results + base, reference + base);
    }
    s.totalMflop += s.callMflop;
}

}  // namespace

int computeKernelSse() {
    RunState& s = runState;
    runComputeCall<SingleForm, 4>(s.workFloats, s.floatOperands, s.floatResults, s.floatReference,
                                  runComputeLoopSse);
    return 1;
}

int computeKernelSse2() {
    RunState& s = runState;
    runComputeCall<DoubleForm, 2>(s.workDoubles, s.doubleOperands, s.doubleResults,
                                  s.doubleReference, runComputeLoopSse2);
    return 1;
}

int computeKernel3dNow() {
    RunState& s = runState;
    runComputeCall<SingleForm, 2>(s.workFloats, s.floatOperands, s.floatResults, s.floatReference,
                                  runComputeLoop3dNow);
    return 1;
}
