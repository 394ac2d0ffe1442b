// RAM scope: write and read passes through a memory-sized buffer.
//
// A write phase fills the whole buffer with back-to-back copies of an
// eight-vector window of the operand table. Every call then reads the whole
// buffer repeatCount times into eight accumulators, adding the first copy of
// each window pair and subtracting the second. Since +0.0 + v - v is +0.0
// for every finite v, a buffer that still holds what was written sums to
// +0.0 in every lane; anything else means the memory did not keep it.
#include "memory_kernels.h"

#include <cstdint>

#include "../report/report_lines.h"
#include "../run/run_state.h"
#include "kernel_table.h"
#include "x87_rounding.h"

namespace {

constexpr std::int32_t kFirstCallRamPhase = 0;
constexpr std::int32_t kRepeatedWriteRamPhase = 7;
constexpr std::int32_t kLastOperand = kTableEntries - 1;

struct MemoryForm {
    double copiesPerBlock;  // window copies that fill one block of 1024 elements
    double blockMegabytes;  // one block in 10^6 bytes
    std::int32_t step;      // window width in elements
};

constexpr MemoryForm kSseForm{32.0, 0.004096, 32};    // 8 x 4 floats
constexpr MemoryForm kSse2Form{64.0, 0.008192, 16};   // 8 x 2 doubles
constexpr MemoryForm k3dNowForm{64.0, 0.004096, 16};  // 8 x 2 floats

const MemoryForm& formOf(InstructionSet instructionSet) {
    switch (instructionSet) {
        case InstructionSet::Sse2:
            return kSse2Form;
        case InstructionSet::ThreeDNow:
            return k3dNowForm;
        default:
            return kSseForm;
    }
}

// clang-format off
// The eight vectors at `base`, starting `first` vectors in, each as the
// memory operand of `op` into register 0..7 in turn.
#define FROM_EIGHT_VECTORS(op, reg, stride, base, first)                      \
    op " " first "*" stride "+0*" stride "(%[" base "]), %%" reg "0\n\t"      \
    op " " first "*" stride "+1*" stride "(%[" base "]), %%" reg "1\n\t"      \
    op " " first "*" stride "+2*" stride "(%[" base "]), %%" reg "2\n\t"      \
    op " " first "*" stride "+3*" stride "(%[" base "]), %%" reg "3\n\t"      \
    op " " first "*" stride "+4*" stride "(%[" base "]), %%" reg "4\n\t"      \
    op " " first "*" stride "+5*" stride "(%[" base "]), %%" reg "5\n\t"      \
    op " " first "*" stride "+6*" stride "(%[" base "]), %%" reg "6\n\t"      \
    op " " first "*" stride "+7*" stride "(%[" base "]), %%" reg "7\n\t"

// Registers 0..7 stored into the eight vectors at `base`.
#define TO_EIGHT_VECTORS(store, reg, stride, base)                            \
    store " %%" reg "0, 0*" stride "(%[" base "])\n\t"                        \
    store " %%" reg "1, 1*" stride "(%[" base "])\n\t"                        \
    store " %%" reg "2, 2*" stride "(%[" base "])\n\t"                        \
    store " %%" reg "3, 3*" stride "(%[" base "])\n\t"                        \
    store " %%" reg "4, 4*" stride "(%[" base "])\n\t"                        \
    store " %%" reg "5, 5*" stride "(%[" base "])\n\t"                        \
    store " %%" reg "6, 6*" stride "(%[" base "])\n\t"                        \
    store " %%" reg "7, 7*" stride "(%[" base "])\n\t"

// Register 0 copied into registers 1..7.
#define SPREAD_REGISTER_0(move, reg)                                          \
    move " %%" reg "0, %%" reg "1\n\t"                                        \
    move " %%" reg "0, %%" reg "2\n\t"                                        \
    move " %%" reg "0, %%" reg "3\n\t"                                        \
    move " %%" reg "0, %%" reg "4\n\t"                                        \
    move " %%" reg "0, %%" reg "5\n\t"                                        \
    move " %%" reg "0, %%" reg "6\n\t"                                        \
    move " %%" reg "0, %%" reg "7\n\t"

// Register 0 += register 1, then += 2, ... += 7, always in this order.
#define FOLD_INTO_REGISTER_0(add, reg)                                        \
    add " %%" reg "1, %%" reg "0\n\t"                                         \
    add " %%" reg "2, %%" reg "0\n\t"                                         \
    add " %%" reg "3, %%" reg "0\n\t"                                         \
    add " %%" reg "4, %%" reg "0\n\t"                                         \
    add " %%" reg "5, %%" reg "0\n\t"                                         \
    add " %%" reg "6, %%" reg "0\n\t"                                         \
    add " %%" reg "7, %%" reg "0\n\t"

// Loads the window into registers 0..7 and stores them `copies` times, one
// copy after the other from the start of the buffer; then the check: the
// buffer's first copy minus the window, folded into the sum cell.
#define WRITE_PASS(move, add, sub, reg, stride)                               \
    FROM_EIGHT_VECTORS(move, reg, stride, "window", "0")                      \
    ".p2align 4\n"                                                            \
    "1:\n\t"                                                                  \
    TO_EIGHT_VECTORS(move, reg, stride, "cursor")                             \
    "add $8*" stride ", %[cursor]\n\t"                                        \
    "dec %[copies]\n\t"                                                       \
    "jnz 1b\n\t"                                                              \
    FROM_EIGHT_VECTORS(move, reg, stride, "buffer", "0")                      \
    FROM_EIGHT_VECTORS(sub, reg, stride, "window", "0")                       \
    FOLD_INTO_REGISTER_0(add, reg)                                            \
    move " %%" reg "0, (%[cell])\n\t"

// Seeds the eight accumulators from the zeroed sum cell, then `repeats`
// times walks the buffer pair by pair: the first copy of the window added,
// the second subtracted, one vector per instruction. Folds into the cell.
#define READ_PASS(move, add, sub, reg, stride)                                \
    move " (%[cell]), %%" reg "0\n\t"                                         \
    SPREAD_REGISTER_0(move, reg)                                              \
    ".p2align 4\n"                                                            \
    "1:\n\t"                                                                  \
    "mov %[buffer], %[cursor]\n\t"                                            \
    "mov %[pairs], %[count]\n\t"                                              \
    ".p2align 4\n"                                                            \
    "2:\n\t"                                                                  \
    FROM_EIGHT_VECTORS(add, reg, stride, "cursor", "0")                       \
    FROM_EIGHT_VECTORS(sub, reg, stride, "cursor", "8")                       \
    "add $16*" stride ", %[cursor]\n\t"                                       \
    "dec %[count]\n\t"                                                        \
    "jnz 2b\n\t"                                                              \
    "dec %[repeats]\n\t"                                                      \
    "jnz 1b\n\t"                                                              \
    FOLD_INTO_REGISTER_0(add, reg)                                            \
    move " %%" reg "0, (%[cell])\n\t"

#define XMM_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#define MMX_CLOBBERS "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"

// "R": the eight registers every x86 has, so no pass needs a register that
// only 64-bit mode offers. The changing operands are early-clobbered so that
// the compiler never shares their registers with an input of equal value.
#define WRITE_OPERANDS                                                        \
    : [cursor] "+&R"(cursor), [copies] "+&R"(copies)                          \
    : [window] "R"(window), [buffer] "R"(buffer), [cell] "R"(cell)

#define READ_OPERANDS                                                         \
    : [repeats] "+&R"(repeats), [cursor] "=&R"(cursor), [count] "=&R"(count)  \
    : [buffer] "R"(buffer), [pairs] "R"(pairs), [cell] "R"(cell)

__attribute__((noinline, target("sse")))
void writePassSse(const float* window, float* buffer, std::int32_t copies, float* cell) {
    float* cursor = buffer;
    asm volatile(WRITE_PASS("movaps", "addps", "subps", "xmm", "16")
                 WRITE_OPERANDS
                 : XMM_CLOBBERS, "memory", "cc");
}

__attribute__((noinline, target("sse")))
void readPassSse(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell) {
    const float* cursor;
    std::int32_t count;
    asm volatile(READ_PASS("movaps", "addps", "subps", "xmm", "16")
                 READ_OPERANDS
                 : XMM_CLOBBERS, "memory", "cc");
}

__attribute__((noinline, target("sse2")))
void writePassSse2(const double* window, double* buffer, std::int32_t copies, double* cell) {
    double* cursor = buffer;
    asm volatile(WRITE_PASS("movapd", "addpd", "subpd", "xmm", "16")
                 WRITE_OPERANDS
                 : XMM_CLOBBERS, "memory", "cc");
}

__attribute__((noinline, target("sse2")))
void readPassSse2(const double* buffer, std::int32_t pairs, std::int32_t repeats, double* cell) {
    const double* cursor;
    std::int32_t count;
    asm volatile(READ_PASS("movapd", "addpd", "subpd", "xmm", "16")
                 READ_OPERANDS
                 : XMM_CLOBBERS, "memory", "cc");
}

// femms before the first and after the last MMX instruction of each pass:
// the lane comparisons and the megabyte counts may run on the x87 unit,
// whose registers the MMX registers share.
__attribute__((noinline, target("3dnow")))
void writePass3dNow(const float* window, float* buffer, std::int32_t copies, float* cell) {
    float* cursor = buffer;
    asm volatile("femms\n\t"
                 WRITE_PASS("movq", "pfadd", "pfsub", "mm", "8")
                 "femms\n\t"
                 WRITE_OPERANDS
                 : MMX_CLOBBERS, "memory", "cc");
}

__attribute__((noinline, target("3dnow")))
void readPass3dNow(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell) {
    const float* cursor;
    std::int32_t count;
    asm volatile("femms\n\t"
                 READ_PASS("movq", "pfadd", "pfsub", "mm", "8")
                 "femms\n\t"
                 READ_OPERANDS
                 : MMX_CLOBBERS, "memory", "cc");
}
// clang-format on

// The lanes in ascending order; the first that is not zero (a NaN is not)
// gives one line, flushed at once. -0.0 equals zero.
template <typename Element, int Lanes>
void checkSumCell(const Element* cell) {
    for (int lane = 0; lane < Lanes; ++lane) {
        if (!(cell[lane] == Element(0))) {
            writeErrorLineAndFlush();
            return;
        }
    }
}

template <typename Element, int Lanes>
using WritePass = void (*)(const Element*, Element*, std::int32_t, Element*);
template <typename Element, int Lanes>
using ReadPass = void (*)(const Element*, std::int32_t, std::int32_t, Element*);

// The sum cell is the head of the result table of the kernel's precision.
template <typename Element, int Lanes>
void runMemoryCall(InstructionSet instructionSet, const Element* operands, Element* buffer,
                   Element* cell, WritePass<Element, Lanes> writePass,
                   ReadPass<Element, Lanes> readPass) {
    RunState& s = runState;
    const MemoryCallFigures figures =
        memoryCallFigures(instructionSet, s.blockCount, s.repeatCount, s.ramPhase, s.ramOffset);
    s.callMegabytes = figures.callMegabytes;
    s.errorCount = 0;
    if (figures.writes) {
        s.ramOffset = figures.nextRamOffset;
        writePass(operands + figures.windowOffset, buffer, figures.writeCount, cell);
        checkSumCell<Element, Lanes>(cell);
    }
    for (int lane = 0; lane < Lanes; ++lane) cell[lane] = Element(0);
    readPass(buffer, figures.readCount, s.repeatCount, cell);
    checkSumCell<Element, Lanes>(cell);
    s.totalMegabytes = addRoundedOnce(s.totalMegabytes, s.callMegabytes);
}

}  // namespace

MemoryCallFigures memoryCallFigures(InstructionSet instructionSet, double blockCount,
                                    std::int32_t repeatCount, std::int32_t ramPhase,
                                    std::int32_t ramOffset) {
    const MemoryForm& form = formOf(instructionSet);
    MemoryCallFigures figures;
    figures.writes = ramPhase == kFirstCallRamPhase || ramPhase == kRepeatedWriteRamPhase;
    figures.writeCount =
        static_cast<std::int32_t>(multiplyRoundedOnce(form.copiesPerBlock, blockCount));
    figures.readCount = figures.writeCount / 2;
    const double passMegabytes = multiplyRoundedOnce(blockCount, form.blockMegabytes);
    figures.callMegabytes =
        multiplyRoundedOnce(multiplyRoundedOnce(repeatCount, blockCount), form.blockMegabytes);
    figures.windowOffset = ramOffset;
    figures.nextRamOffset = ramOffset;
    if (figures.writes) {
        figures.nextRamOffset = ramOffset + form.step;
        if (figures.nextRamOffset > kLastOperand) figures.nextRamOffset = 0;
        figures.callMegabytes = addRoundedOnce(figures.callMegabytes, passMegabytes);
    }
    return figures;
}

int memoryKernelSse() {
    RunState& s = runState;
    runMemoryCall<float, 4>(InstructionSet::Sse, s.floatOperands, s.workFloats, s.floatResults,
                            writePassSse, readPassSse);
    return 1;
}

int memoryKernelSse2() {
    RunState& s = runState;
    runMemoryCall<double, 2>(InstructionSet::Sse2, s.doubleOperands, s.workDoubles, s.doubleResults,
                             writePassSse2, readPassSse2);
    return 1;
}

int memoryKernel3dNow() {
    RunState& s = runState;
    runMemoryCall<float, 2>(InstructionSet::ThreeDNow, s.floatOperands, s.workFloats,
                            s.floatResults, writePass3dNow, readPass3dNow);
    return 1;
}
