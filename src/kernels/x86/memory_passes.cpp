// The write and read passes of the memory kernels, apart from their figures
// and checks so that a bare copy of the read loop can be timed beside the
// program.
#include "../memory_passes.h"

#include "eight_registers.h"

// clang-format off
#if defined(KORVANTBUS_PLANT_RAM_READ_HALF)
// Planted in a test-only build: each repetition reads the first half of the
// buffer only, whose pairs sum to zero just as the whole buffer's do.
#define PLANTED_HALF_READ "shr $1, %[count]\n\t"
#else
#define PLANTED_HALF_READ ""
#endif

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

// Registers 0..7 times the vector at the sum cell, which holds -1 in every
// lane while the write pass runs: the window negated, or back again, exactly.
#define NEGATE_EIGHT(form, mul, reg)                                          \
    form(mul, "(%[cell])", "%%" reg "0")                                      \
    form(mul, "(%[cell])", "%%" reg "1")                                      \
    form(mul, "(%[cell])", "%%" reg "2")                                      \
    form(mul, "(%[cell])", "%%" reg "3")                                      \
    form(mul, "(%[cell])", "%%" reg "4")                                      \
    form(mul, "(%[cell])", "%%" reg "5")                                      \
    form(mul, "(%[cell])", "%%" reg "6")                                      \
    form(mul, "(%[cell])", "%%" reg "7")

#define STORE_COPY(move, reg, stride)                                         \
    TO_EIGHT_VECTORS(move, reg, stride, "cursor")                             \
    "add $8*" stride ", %[cursor]\n\t"

// Loads the window into registers 0..7 and stores it `copies` (at least 2)
// times, one copy after the other from the start of the buffer: the first
// and the last copy negated, so that a read pass sums to zero only when it
// went through the whole buffer from its first pair to its last (one that
// stops halfway, or reads a half twice, is left with -2v). Then the check:
// the buffer's first copy plus the window, folded into the sum cell. The
// copies it stored are counted by the cursor it advances (copiesStored): in
// the 32-bit build no register is left for a count of their own.
#define WRITE_PASS(form, move, mul, add, reg, stride)                         \
    FROM_EIGHT_VECTORS(TWO_OPERANDS, move, reg, stride, "window", "0")        \
    NEGATE_EIGHT(form, mul, reg)                                              \
    STORE_COPY(move, reg, stride)                                             \
    NEGATE_EIGHT(form, mul, reg)                                              \
    "sub $2, %[copies]\n\t"                                                   \
    "jz 2f\n\t"                                                               \
    ".p2align 4\n"                                                            \
    "1:\n\t"                                                                  \
    STORE_COPY(move, reg, stride)                                             \
    "dec %[copies]\n\t"                                                       \
    "jnz 1b\n"                                                                \
    "2:\n\t"                                                                  \
    NEGATE_EIGHT(form, mul, reg)                                              \
    STORE_COPY(move, reg, stride)                                             \
    FROM_EIGHT_VECTORS(TWO_OPERANDS, move, reg, stride, "buffer", "0")        \
    FROM_EIGHT_VECTORS(form, add, reg, stride, "window", "0")                 \
    FOLD_INTO_REGISTER_0(form, add, reg)                                      \
    move " %%" reg "0, (%[cell])\n\t"

// Seeds the eight accumulators from the zeroed sum cell, then `repeats`
// times walks the buffer pair by pair: the first copy of the window added,
// the second subtracted, one vector per instruction, counting the pairs in
// `done` (loop_count.h). Folds into the cell.
#define READ_PASS(form, move, add, sub, reg, stride)                          \
    move " (%[cell]), %%" reg "0\n\t"                                         \
    SPREAD_REGISTER_0(move, reg)                                              \
    ".p2align 4\n"                                                            \
    "1:\n\t"                                                                  \
    "mov %[buffer], %[cursor]\n\t"                                            \
    "mov %[pairs], %[count]\n\t"                                              \
    PLANTED_HALF_READ                                                         \
    ".p2align 4\n"                                                            \
    "2:\n\t"                                                                  \
    FROM_EIGHT_VECTORS(form, add, reg, stride, "cursor", "0")                 \
    FROM_EIGHT_VECTORS(form, sub, reg, stride, "cursor", "8")                 \
    "add $16*" stride ", %[cursor]\n\t"                                       \
    COUNT_ITERATION                                                           \
    "dec %[count]\n\t"                                                        \
    "jnz 2b\n\t"                                                              \
    "dec %[repeats]\n\t"                                                      \
    "jnz 1b\n\t"                                                              \
    FOLD_INTO_REGISTER_0(form, add, reg)                                      \
    move " %%" reg "0, (%[cell])\n\t"

// "R": the eight registers every x86 has, so no pass needs a register that
// only 64-bit mode offers. The changing operands are early-clobbered so that
// the compiler never shares their registers with an input of equal value.
#define WRITE_OPERANDS                                                        \
    : [cursor] "+&R"(cursor), [copies] "+&R"(copies)                          \
    : [window] "R"(window), [buffer] "R"(buffer), [cell] "R"(cell)

// The buffer and the pair count are read once per repetition, outside the
// inner loop. The sanitized and fuzzing builds keep a frame pointer, which
// leaves six of the eight registers: there those two stay in memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define READ_ONCE_PER_REPETITION "m"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define READ_ONCE_PER_REPETITION "m"
#endif
#endif
#ifndef READ_ONCE_PER_REPETITION
#define READ_ONCE_PER_REPETITION "R"
#endif
#define READ_OPERANDS                                                         \
    : [repeats] "+&R"(repeats), [cursor] "=&R"(cursor), [count] "=&R"(count), \
      [done] "+&R"(done)                                                      \
    : [buffer] READ_ONCE_PER_REPETITION(buffer),                              \
      [pairs] READ_ONCE_PER_REPETITION(pairs), [cell] "R"(cell)

__attribute__((noinline, target("sse")))
LoopCount writePassSse(const float* window, float* buffer, std::int32_t copies, float* cell) {
    float* cursor = buffer;
    asm volatile(WRITE_PASS(TWO_OPERANDS, "movaps", "mulps", "addps", "xmm", "16")
                 WRITE_OPERANDS
                 : XMM_CLOBBERS, "memory", "cc");
    return copiesStored(buffer, cursor, 8 * 16);
}

__attribute__((noinline, target("sse")))
LoopCount readPassSse(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell) {
    const float* cursor;
    std::int32_t count;
    LoopCount done = 0;
    asm volatile(READ_PASS(TWO_OPERANDS, "movaps", "addps", "subps", "xmm", "16")
                 READ_OPERANDS
                 : XMM_CLOBBERS, "memory", "cc");
    return done;
}

__attribute__((noinline, target("sse2")))
LoopCount writePassSse2(const double* window, double* buffer, std::int32_t copies, double* cell) {
    double* cursor = buffer;
    asm volatile(WRITE_PASS(TWO_OPERANDS, "movapd", "mulpd", "addpd", "xmm", "16")
                 WRITE_OPERANDS
                 : XMM_CLOBBERS, "memory", "cc");
    return copiesStored(buffer, cursor, 8 * 16);
}

__attribute__((noinline, target("sse2")))
LoopCount readPassSse2(const double* buffer, std::int32_t pairs, std::int32_t repeats, double* cell) {
    const double* cursor;
    std::int32_t count;
    LoopCount done = 0;
    asm volatile(READ_PASS(TWO_OPERANDS, "movapd", "addpd", "subpd", "xmm", "16")
                 READ_OPERANDS
                 : XMM_CLOBBERS, "memory", "cc");
    return done;
}

// femms before the first and after the last MMX instruction of each pass:
// the lane comparisons and the megabyte counts may run on the x87 unit,
// whose registers the MMX registers share.
__attribute__((noinline, target("3dnow")))
LoopCount writePass3dNow(const float* window, float* buffer, std::int32_t copies, float* cell) {
    float* cursor = buffer;
    asm volatile("femms\n\t"
                 WRITE_PASS(TWO_OPERANDS, "movq", "pfmul", "pfadd", "mm", "8")
                 "femms\n\t"
                 WRITE_OPERANDS
                 : MMX_CLOBBERS, "memory", "cc");
    return copiesStored(buffer, cursor, 8 * 8);
}

__attribute__((noinline, target("3dnow")))
LoopCount readPass3dNow(const float* buffer, std::int32_t pairs, std::int32_t repeats, float* cell) {
    const float* cursor;
    std::int32_t count;
    LoopCount done = 0;
    asm volatile("femms\n\t"
                 READ_PASS(TWO_OPERANDS, "movq", "pfadd", "pfsub", "mm", "8")
                 "femms\n\t"
                 READ_OPERANDS
                 : MMX_CLOBBERS, "memory", "cc");
    return done;
}
// The wide forms: the same passes on ymm or zmm registers, vzeroupper last.
#define WIDE_MEMORY_PASS_FUNCTIONS(write, read, Element, isa, move, mul, add, sub, reg,  \
                                   stride, vectorBytes)                                 \
    __attribute__((noinline, target(isa)))                                           \
    LoopCount write(const Element* window, Element* buffer, std::int32_t copies,        \
                    Element* cell) {                                                    \
        Element* cursor = buffer;                                                       \
        asm volatile(WRITE_PASS(DESTRUCTIVE, move, mul, add, reg, stride)               \
                     LEAVE_WIDE_REGISTERS                                               \
                     WRITE_OPERANDS                                                     \
                     : XMM_CLOBBERS, "memory", "cc");                                   \
        return copiesStored(buffer, cursor, 8 * (vectorBytes));                         \
    }                                                                                   \
    __attribute__((noinline, target(isa)))                                           \
    LoopCount read(const Element* buffer, std::int32_t pairs, std::int32_t repeats,     \
                   Element* cell) {                                                     \
        const Element* cursor;                                                          \
        std::int32_t count;                                                             \
        LoopCount done = 0;                                                             \
        asm volatile(READ_PASS(DESTRUCTIVE, move, add, sub, reg, stride)                \
                     LEAVE_WIDE_REGISTERS                                               \
                     READ_OPERANDS                                                      \
                     : XMM_CLOBBERS, "memory", "cc");                                   \
        return done;                                                                    \
    }

WIDE_MEMORY_PASS_FUNCTIONS(writePassAvx, readPassAvx, float, "avx",
                           "vmovaps", "vmulps", "vaddps", "vsubps", "ymm", "32", 32)
WIDE_MEMORY_PASS_FUNCTIONS(writePassAvxDouble, readPassAvxDouble, double, "avx",
                           "vmovapd", "vmulpd", "vaddpd", "vsubpd", "ymm", "32", 32)
WIDE_MEMORY_PASS_FUNCTIONS(writePassAvx512, readPassAvx512, float, "avx512f",
                           "vmovaps", "vmulps", "vaddps", "vsubps", "zmm", "64", 64)
WIDE_MEMORY_PASS_FUNCTIONS(writePassAvx512Double, readPassAvx512Double, double, "avx512f",
                           "vmovapd", "vmulpd", "vaddpd", "vsubpd", "zmm", "64", 64)
// clang-format on
