// Pieces of the kernels' inline assembly that work on all eight vector
// registers at once: the eight accumulators every kernel keeps in registers
// 0-7 (xmm, ymm or zmm; mm for 3DNow!), the only ones every x86 mode has.
#pragma once

// clang-format off
// How an operation names its operands. Moves and the SSE, SSE2 and 3DNow!
// arithmetic take two; the AVX and AVX-512 arithmetic is written in its
// three-operand form with the destination repeated as the first source, so
// every dependency chain is the one of the two-operand form.
#define TWO_OPERANDS(op, source, target) op " " source ", " target "\n\t"
#define DESTRUCTIVE(op, source, target) op " " source ", " target ", " target "\n\t"

// The eight vectors at `base`, starting `first` vectors in, each the memory
// operand of `op` into register 0..7 in turn. One register after another,
// so no operation waits for the one before it.
#define VECTOR_AT(stride, base, first, n) first "*" stride "+" n "*" stride "(%[" base "])"
#define FROM_EIGHT_VECTORS(form, op, reg, stride, base, first)                \
    form(op, VECTOR_AT(stride, base, first, "0"), "%%" reg "0")               \
    form(op, VECTOR_AT(stride, base, first, "1"), "%%" reg "1")               \
    form(op, VECTOR_AT(stride, base, first, "2"), "%%" reg "2")               \
    form(op, VECTOR_AT(stride, base, first, "3"), "%%" reg "3")               \
    form(op, VECTOR_AT(stride, base, first, "4"), "%%" reg "4")               \
    form(op, VECTOR_AT(stride, base, first, "5"), "%%" reg "5")               \
    form(op, VECTOR_AT(stride, base, first, "6"), "%%" reg "6")               \
    form(op, VECTOR_AT(stride, base, first, "7"), "%%" reg "7")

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

// The loop's own count of its iterations (loop_count.h): one add, in a
// register of its own, once per unrolled iteration.
#define COUNT_ITERATION "add $1, %[done]\n\t"

#define XMM_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#define MMX_CLOBBERS "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"
// The upper halves of ymm and zmm registers cleaned, so that the SSE code
// after a wide kernel pays no transition penalty: the last instruction of
// every asm block that touches a ymm or zmm register.
#define LEAVE_WIDE_REGISTERS "vzeroupper\n\t"
// clang-format on
