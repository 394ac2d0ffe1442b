// The compute loops as they were before each loop counted its own passes,
// kept only to measure what the count costs (loop_count_cost.cpp): the
// same machine code without the count register and its add.
#include "kernels/x86/eight_registers.h"
#include "uncounted_loops.h"

// clang-format off
// Four packed operations: accumulators 0..3 combined with constant register
// c, one after another, so no operation waits for the one before it.
#define ACCUMULATE_FOUR(form, op, reg, c)            \
    form(op, "%%" reg c, "%%" reg "0")               \
    form(op, "%%" reg c, "%%" reg "1")               \
    form(op, "%%" reg c, "%%" reg "2")               \
    form(op, "%%" reg c, "%%" reg "3")

// One chain step for all four accumulators: xA, xB, +C, +D (16 operations).
#define CHAIN_STEP(form, mul, add, reg)              \
    ACCUMULATE_FOUR(form, mul, reg, "4")             \
    ACCUMULATE_FOUR(form, mul, reg, "5")             \
    ACCUMULATE_FOUR(form, add, reg, "6")             \
    ACCUMULATE_FOUR(form, add, reg, "7")

// Loads accumulator 0 and copies it to 1..3, loads A..D into registers 4..7,
// runs the 32-operation body `passes` times and stores accumulators 0..3
// back over positions 0, L, 2L and 3L. `stride` is the byte size of one
// vector of L lanes.
#define COMPUTE_LOOP(form, load, mul, add, reg, stride)  \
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
    CHAIN_STEP(form, mul, add, reg)                    \
    CHAIN_STEP(form, mul, add, reg)                    \
    "dec %[passes]\n\t"                                \
    "jnz 1b\n\t"                                       \
    load "  %%" reg "0, 0*" stride "(%[area])\n\t"     \
    load "  %%" reg "1, 1*" stride "(%[area])\n\t"     \
    load "  %%" reg "2, 2*" stride "(%[area])\n\t"     \
    load "  %%" reg "3, 3*" stride "(%[area])\n\t"

// "R": the eight registers every x86 has, so the loop never needs a
// register that only 64-bit mode offers.
__attribute__((noinline, target("sse")))
void uncountedComputeLoopSse(float* area, std::int32_t passes) {
    asm volatile(COMPUTE_LOOP(TWO_OPERANDS, "movaps", "mulps", "addps", "xmm", "16")
                 : [passes] "+R"(passes)
                 : [area] "R"(area)
                 : XMM_CLOBBERS, "memory", "cc");
}

__attribute__((noinline, target("sse2")))
void uncountedComputeLoopSse2(double* area, std::int32_t passes) {
    asm volatile(COMPUTE_LOOP(TWO_OPERANDS, "movapd", "mulpd", "addpd", "xmm", "16")
                 : [passes] "+R"(passes)
                 : [area] "R"(area)
                 : XMM_CLOBBERS, "memory", "cc");
}

// femms before the first and after the last MMX instruction: the MMX
// registers share their storage with the x87 registers of the scalar code.
__attribute__((noinline, target("3dnow")))
void uncountedComputeLoop3dNow(float* area, std::int32_t passes) {
    asm volatile("femms\n\t"
                 COMPUTE_LOOP(TWO_OPERANDS, "movq", "pfmul", "pfadd", "mm", "8")
                 "femms\n\t"
                 : [passes] "+R"(passes)
                 : [area] "R"(area)
                 : MMX_CLOBBERS, "memory", "cc");
}
// The wide forms: the same loop on ymm or zmm registers, vzeroupper last.
#define WIDE_COMPUTE_LOOP_FUNCTION(name, Element, isa, load, mul, add, reg, stride)     \
    __attribute__((noinline, target(isa)))                                           \
    void name(Element* area, std::int32_t passes) {                                     \
        asm volatile(COMPUTE_LOOP(DESTRUCTIVE, load, mul, add, reg, stride)             \
                     LEAVE_WIDE_REGISTERS                                               \
                     : [passes] "+R"(passes)                                            \
                     : [area] "R"(area)                                                 \
                     : XMM_CLOBBERS, "memory", "cc");                                   \
    }

WIDE_COMPUTE_LOOP_FUNCTION(uncountedComputeLoopAvx, float, "avx",
                           "vmovaps", "vmulps", "vaddps", "ymm", "32")
WIDE_COMPUTE_LOOP_FUNCTION(uncountedComputeLoopAvxDouble, double, "avx",
                           "vmovapd", "vmulpd", "vaddpd", "ymm", "32")
WIDE_COMPUTE_LOOP_FUNCTION(uncountedComputeLoopAvx512, float, "avx512f",
                           "vmovaps", "vmulps", "vaddps", "zmm", "64")
WIDE_COMPUTE_LOOP_FUNCTION(uncountedComputeLoopAvx512Double, double, "avx512f",
                           "vmovapd", "vmulpd", "vaddpd", "zmm", "64")
// clang-format on
