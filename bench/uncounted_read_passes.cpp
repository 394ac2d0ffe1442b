// The RAM read passes as they were before each loop counted the window
// pairs it read, kept only to measure what that count costs
// (loop_count_cost.cpp).
#include "kernels/x86/eight_registers.h"
#include "uncounted_loops.h"

// clang-format off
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
#define FOLD_INTO_REGISTER_0(form, add, reg)                                  \
    form(add, "%%" reg "1", "%%" reg "0")                                     \
    form(add, "%%" reg "2", "%%" reg "0")                                     \
    form(add, "%%" reg "3", "%%" reg "0")                                     \
    form(add, "%%" reg "4", "%%" reg "0")                                     \
    form(add, "%%" reg "5", "%%" reg "0")                                     \
    form(add, "%%" reg "6", "%%" reg "0")                                     \
    form(add, "%%" reg "7", "%%" reg "0")

// Seeds the eight accumulators from the zeroed sum cell, then `repeats`
// times walks the buffer pair by pair: the first copy of the window added,
// the second subtracted, one vector per instruction. Folds into the cell.
#define READ_PASS(form, move, add, sub, reg, stride)                          \
    move " (%[cell]), %%" reg "0\n\t"                                         \
    SPREAD_REGISTER_0(move, reg)                                              \
    ".p2align 4\n"                                                            \
    "1:\n\t"                                                                  \
    "mov %[buffer], %[cursor]\n\t"                                            \
    "mov %[pairs], %[count]\n\t"                                              \
    ".p2align 4\n"                                                            \
    "2:\n\t"                                                                  \
    FROM_EIGHT_VECTORS(form, add, reg, stride, "cursor", "0")                 \
    FROM_EIGHT_VECTORS(form, sub, reg, stride, "cursor", "8")                 \
    "add $16*" stride ", %[cursor]\n\t"                                       \
    "dec %[count]\n\t"                                                        \
    "jnz 2b\n\t"                                                              \
    "dec %[repeats]\n\t"                                                      \
    "jnz 1b\n\t"                                                              \
    FOLD_INTO_REGISTER_0(form, add, reg)                                      \
    move " %%" reg "0, (%[cell])\n\t"

// "R": the eight registers every x86 has, so no pass needs a register that
// only 64-bit mode offers. The changing operands are early-clobbered so that
// the compiler never shares their registers with an input of equal value.
#define READ_OPERANDS                                                         \
    : [repeats] "+&R"(repeats), [cursor] "=&R"(cursor), [count] "=&R"(count)  \
    : [buffer] "R"(buffer), [pairs] "R"(pairs), [cell] "R"(cell)

__attribute__((noinline, target("sse")))
void uncountedReadPassSse(const float* buffer, std::int32_t pairs, std::int32_t repeats,
                          float* cell) {
    const float* cursor;
    std::int32_t count;
    asm volatile(READ_PASS(TWO_OPERANDS, "movaps", "addps", "subps", "xmm", "16")
                 READ_OPERANDS
                 : XMM_CLOBBERS, "memory", "cc");
}

__attribute__((noinline, target("sse2")))
void uncountedReadPassSse2(const double* buffer, std::int32_t pairs, std::int32_t repeats,
                           double* cell) {
    const double* cursor;
    std::int32_t count;
    asm volatile(READ_PASS(TWO_OPERANDS, "movapd", "addpd", "subpd", "xmm", "16")
                 READ_OPERANDS
                 : XMM_CLOBBERS, "memory", "cc");
}

// The wide forms: the same pass on ymm or zmm registers, vzeroupper last.
#define WIDE_READ_PASS_FUNCTION(read, Element, isa, move, add, sub, reg, stride)        \
    __attribute__((noinline, target(isa)))                                           \
    void read(const Element* buffer, std::int32_t pairs, std::int32_t repeats,          \
              Element* cell) {                                                          \
        const Element* cursor;                                                          \
        std::int32_t count;                                                             \
        asm volatile(READ_PASS(DESTRUCTIVE, move, add, sub, reg, stride)                \
                     LEAVE_WIDE_REGISTERS                                               \
                     READ_OPERANDS                                                      \
                     : XMM_CLOBBERS, "memory", "cc");                                   \
    }

WIDE_READ_PASS_FUNCTION(uncountedReadPassAvx, float, "avx",
                        "vmovaps", "vaddps", "vsubps", "ymm", "32")
WIDE_READ_PASS_FUNCTION(uncountedReadPassAvxDouble, double, "avx",
                        "vmovapd", "vaddpd", "vsubpd", "ymm", "32")
WIDE_READ_PASS_FUNCTION(uncountedReadPassAvx512, float, "avx512f",
                        "vmovaps", "vaddps", "vsubps", "zmm", "64")
WIDE_READ_PASS_FUNCTION(uncountedReadPassAvx512Double, double, "avx512f",
                        "vmovapd", "vaddpd", "vsubpd", "zmm", "64")
// clang-format on
