// Pieces of the kernels' inline assembly that work on all eight vector
// registers at once: the eight accumulators every kernel keeps in xmm0-7
// (mm0-7 for 3DNow!), the only registers every x86 has.
#pragma once

// clang-format off
// The eight vectors at `base`, starting `first` vectors in, each the memory
// operand of `op` into register 0..7 in turn. One register after another,
// so no operation waits for the one before it.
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

#define XMM_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#define MMX_CLOBBERS "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"
// clang-format on
