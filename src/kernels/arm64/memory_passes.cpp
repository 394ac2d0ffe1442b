// The write and read passes of the ARM64 memory kernels: the same passes as
// on x86 (memory_passes.h), with each vector the x86 forms take as a memory
// operand loaded into a scratch register of 16-31 just before its add or
// subtract. The SVE passes step through the buffer in vector lengths
// (addvl), so they run at any vector length.
#include "../memory_passes.h"

#include "registers.h"

// clang-format off
#if defined(KORVANTBUS_PLANT_RAM_READ_HALF)
// Planted in a test-only build: each repetition reads the first half of the
// buffer only, whose pairs sum to zero just as the whole buffer's do.
#define PLANTED_HALF_READ "lsr %w[count], %w[count], #1\n\t"
#else
#define PLANTED_HALF_READ ""
#endif

#define EIGHT(MOVE, base)                                                      \
    MOVE("0", base, "0") MOVE("1", base, "1") MOVE("2", base, "2") MOVE("3", base, "3") \
    MOVE("4", base, "4") MOVE("5", base, "5") MOVE("6", base, "6") MOVE("7", base, "7")

// Register 0 copied into registers 1..7.
#define SPREAD_REGISTER_0(COPY)                                                \
    COPY("1", "0") COPY("2", "0") COPY("3", "0") COPY("4", "0")                \
    COPY("5", "0") COPY("6", "0") COPY("7", "0")

// Register 0 += register 1, then += 2, ... += 7, always in this order.
#define FOLD_INTO_REGISTER_0(OP)                                               \
    OP("fadd", "0", "1") OP("fadd", "0", "2") OP("fadd", "0", "3") OP("fadd", "0", "4") \
    OP("fadd", "0", "5") OP("fadd", "0", "6") OP("fadd", "0", "7")

// Accumulator r combined with vector `index` at `base`, loaded into scratch
// register s just before.
#define WITH_VECTOR(LOAD, OP, op, r, s, base, index) LOAD(s, base, index) OP(op, r, s)

// The write check: the buffer's first copy (the window negated) plus the
// window, folded.
#define WRITE_CHECK(LOAD, OP)                                                  \
    EIGHT(LOAD, "buffer")                                                      \
    WITH_VECTOR(LOAD, OP, "fadd", "0", "16", "window", "0")                    \
    WITH_VECTOR(LOAD, OP, "fadd", "1", "17", "window", "1")                    \
    WITH_VECTOR(LOAD, OP, "fadd", "2", "18", "window", "2")                    \
    WITH_VECTOR(LOAD, OP, "fadd", "3", "19", "window", "3")                    \
    WITH_VECTOR(LOAD, OP, "fadd", "4", "20", "window", "4")                    \
    WITH_VECTOR(LOAD, OP, "fadd", "5", "21", "window", "5")                    \
    WITH_VECTOR(LOAD, OP, "fadd", "6", "22", "window", "6")                    \
    WITH_VECTOR(LOAD, OP, "fadd", "7", "23", "window", "7")                    \
    FOLD_INTO_REGISTER_0(OP)

// One window pair at the cursor: the first copy's vectors `i0`..`i7` added,
// the second copy's `j0`..`j7` subtracted.
#define WINDOW_PAIR(LOAD, OP, i0, i1, i2, i3, i4, i5, i6, i7, j0, j1, j2, j3, j4, j5, j6, j7) \
    WITH_VECTOR(LOAD, OP, "fadd", "0", "16", "cursor", i0)                     \
    WITH_VECTOR(LOAD, OP, "fadd", "1", "17", "cursor", i1)                     \
    WITH_VECTOR(LOAD, OP, "fadd", "2", "18", "cursor", i2)                     \
    WITH_VECTOR(LOAD, OP, "fadd", "3", "19", "cursor", i3)                     \
    WITH_VECTOR(LOAD, OP, "fadd", "4", "20", "cursor", i4)                     \
    WITH_VECTOR(LOAD, OP, "fadd", "5", "21", "cursor", i5)                     \
    WITH_VECTOR(LOAD, OP, "fadd", "6", "22", "cursor", i6)                     \
    WITH_VECTOR(LOAD, OP, "fadd", "7", "23", "cursor", i7)                     \
    WITH_VECTOR(LOAD, OP, "fsub", "0", "24", "cursor", j0)                     \
    WITH_VECTOR(LOAD, OP, "fsub", "1", "25", "cursor", j1)                     \
    WITH_VECTOR(LOAD, OP, "fsub", "2", "26", "cursor", j2)                     \
    WITH_VECTOR(LOAD, OP, "fsub", "3", "27", "cursor", j3)                     \
    WITH_VECTOR(LOAD, OP, "fsub", "4", "28", "cursor", j4)                     \
    WITH_VECTOR(LOAD, OP, "fsub", "5", "29", "cursor", j5)                     \
    WITH_VECTOR(LOAD, OP, "fsub", "6", "30", "cursor", j6)                     \
    WITH_VECTOR(LOAD, OP, "fsub", "7", "31", "cursor", j7)

// Loads the window into registers 0..7 and stores it `copies` (at least 2)
// times, one copy after the other from the start of the buffer, the first
// and the last copy negated (as on x86: a read pass sums to zero only over
// the whole buffer in order); then the write check. Counts the copies it
// stores in its loop in `done` (loop_count.h), the two negated ones beside.
#define WRITE_PASS(LOAD, STORE, OP, NEGATE, ADVANCE_COPY)                      \
    EIGHT(LOAD, "window")                                                      \
    NEGATE EIGHT(STORE, "cursor") ADVANCE_COPY NEGATE                          \
    "subs %w[copies], %w[copies], #2\n\t"                                      \
    "b.eq 2f\n"                                                                \
    ".p2align 4\n"                                                             \
    "1:\n\t"                                                                   \
    EIGHT(STORE, "cursor")                                                     \
    ADVANCE_COPY                                                               \
    COUNT_ITERATION                                                            \
    COUNT_DOWN("copies", "1b")                                                 \
    "2:\n\t"                                                                   \
    NEGATE EIGHT(STORE, "cursor") ADVANCE_COPY                                 \
    WRITE_CHECK(LOAD, OP)                                                      \
    STORE("0", "cell", "0")

// Seeds the accumulators from the zeroed sum cell, then `repeats` times
// walks the buffer pair by pair, counting the pairs in `done`
// (loop_count.h); folds into the cell.
#define READ_PASS(LOAD, STORE, COPY, OP, FIRST_PAIR, PAIR, ADVANCE_PAIR)       \
    LOAD("0", "cell", "0")                                                     \
    SPREAD_REGISTER_0(COPY)                                                    \
    ".p2align 4\n"                                                             \
    "1:\n\t"                                                                   \
    FIRST_PAIR                                                                 \
    "mov %w[count], %w[pairs]\n\t"                                             \
    PLANTED_HALF_READ                                                          \
    ".p2align 4\n"                                                             \
    "2:\n\t"                                                                   \
    PAIR                                                                       \
    ADVANCE_PAIR                                                               \
    COUNT_ITERATION                                                            \
    COUNT_DOWN("count", "2b")                                                  \
    COUNT_DOWN("repeats", "1b")                                                \
    FOLD_INTO_REGISTER_0(OP)                                                   \
    STORE("0", "cell", "0")

#define WRITE_OPERANDS                                                         \
    : [cursor] "+&r"(cursor), [copies] "+&r"(copies), [done] "+&r"(done)       \
    : [window] "r"(window), [buffer] "r"(buffer), [cell] "r"(cell)
#define READ_OPERANDS                                                          \
    : [repeats] "+&r"(repeats), [cursor] "=&r"(cursor), [count] "=&r"(count),  \
      [done] "+&r"(done)                                                       \
    : [buffer] "r"(buffer), [pairs] "r"(pairs), [cell] "r"(cell)

// Registers 0..7 negated, exactly.
#define NEON_NEGATE(shape)                                                     \
    "fneg v0." shape ", v0." shape "\n\t" "fneg v1." shape ", v1." shape "\n\t"   \
    "fneg v2." shape ", v2." shape "\n\t" "fneg v3." shape ", v3." shape "\n\t"   \
    "fneg v4." shape ", v4." shape "\n\t" "fneg v5." shape ", v5." shape "\n\t"   \
    "fneg v6." shape ", v6." shape "\n\t" "fneg v7." shape ", v7." shape "\n\t"
#define SVE_NEGATE(shape)                                                      \
    "fneg z0." shape ", p0/m, z0." shape "\n\t" "fneg z1." shape ", p0/m, z1." shape "\n\t" \
    "fneg z2." shape ", p0/m, z2." shape "\n\t" "fneg z3." shape ", p0/m, z3." shape "\n\t" \
    "fneg z4." shape ", p0/m, z4." shape "\n\t" "fneg z5." shape ", p0/m, z5." shape "\n\t" \
    "fneg z6." shape ", p0/m, z6." shape "\n\t" "fneg z7." shape ", p0/m, z7." shape "\n\t"

// Advanced SIMD: 16-byte vectors, a copy of 128 bytes, a pair of 256.
#define NEON_SINGLE(op, target, source) ARM_OPERATION(op, "v", "4s", target, source)
#define NEON_DOUBLE(op, target, source) ARM_OPERATION(op, "v", "2d", target, source)
#define NEON_PAIR(OP)                                                          \
    WINDOW_PAIR(NEON_LOAD, OP, "0", "1", "2", "3", "4", "5", "6", "7",         \
                "8", "9", "10", "11", "12", "13", "14", "15")

#define NEON_MEMORY_PASS_FUNCTIONS(write, read, Element, OP, shape)            \
    __attribute__((noinline))                                                  \
    LoopCount write(const Element* window, Element* buffer, std::int32_t copies, Element* cell) { \
        Element* cursor = buffer;                                              \
        LoopCount done = 0;                                                    \
        asm volatile(WRITE_PASS(NEON_LOAD, NEON_STORE, OP, NEON_NEGATE(shape), \
                                "add %[cursor], %[cursor], #128\n\t")          \
                     WRITE_OPERANDS                                            \
                     : ACCUMULATOR_CLOBBERS, SCRATCH_CLOBBERS, "memory", "cc"); \
        return done + 2;                                                           \
    }                                                                          \
    __attribute__((noinline))                                                  \
    LoopCount read(const Element* buffer, std::int32_t pairs, std::int32_t repeats, Element* cell) { \
        const Element* cursor;                                                 \
        std::int32_t count;                                                    \
        LoopCount done = 0;                                                    \
        asm volatile(READ_PASS(NEON_LOAD, NEON_STORE, NEON_COPY, OP,           \
                               "mov %[cursor], %[buffer]\n\t", NEON_PAIR(OP),  \
                               "add %[cursor], %[cursor], #256\n\t")           \
                     READ_OPERANDS                                             \
                     : ACCUMULATOR_CLOBBERS, SCRATCH_CLOBBERS, "memory", "cc"); \
        return done;                                                           \
    }

NEON_MEMORY_PASS_FUNCTIONS(writePassNeon, readPassNeon, float, NEON_SINGLE, "4s")
NEON_MEMORY_PASS_FUNCTIONS(writePassNeonDouble, readPassNeonDouble, double, NEON_DOUBLE, "2d")

// SVE: a copy is eight vector lengths, a pair sixteen. The read cursor
// stands in the middle of its pair, so both copies lie within the load's
// immediate range (-8..7 vector lengths) and one advance serves the pair.
#define SVE_SINGLE(op, target, source) ARM_OPERATION(op, "z", "s", target, source)
#define SVE_DOUBLE(op, target, source) ARM_OPERATION(op, "z", "d", target, source)
#define SVE_W(n, base, index) SVE_LOAD("w", "s", n, base, index)
#define SVE_W_STORE(n, base, index) SVE_STORE("w", "s", n, base, index)
#define SVE_D(n, base, index) SVE_LOAD("d", "d", n, base, index)
#define SVE_D_STORE(n, base, index) SVE_STORE("d", "d", n, base, index)
#define SVE_PAIR(LOAD, OP)                                                     \
    WINDOW_PAIR(LOAD, OP, "-8", "-7", "-6", "-5", "-4", "-3", "-2", "-1",      \
                "0", "1", "2", "3", "4", "5", "6", "7")

#define SVE_MEMORY_PASS_FUNCTIONS(write, read, Element, shape, LOAD, STORE, OP) \
    __attribute__((noinline, target("+sve")))                                  \
    LoopCount write(const Element* window, Element* buffer, std::int32_t copies, Element* cell) { \
        Element* cursor = buffer;                                              \
        LoopCount done = 0;                                                    \
        asm volatile(SVE_ALL_LANES(shape)                                      \
                     WRITE_PASS(LOAD, STORE, OP, SVE_NEGATE(shape), "addvl %[cursor], %[cursor], #8\n\t") \
                     WRITE_OPERANDS                                            \
                     : ACCUMULATOR_CLOBBERS, SCRATCH_CLOBBERS, "p0", "memory", "cc"); \
        return done + 2;                                                           \
    }                                                                          \
    __attribute__((noinline, target("+sve")))                                  \
    LoopCount read(const Element* buffer, std::int32_t pairs, std::int32_t repeats, Element* cell) { \
        const Element* cursor;                                                 \
        std::int32_t count;                                                    \
        LoopCount done = 0;                                                    \
        asm volatile(SVE_ALL_LANES(shape)                                      \
                     READ_PASS(LOAD, STORE, SVE_COPY, OP,                      \
                               "addvl %[cursor], %[buffer], #8\n\t", SVE_PAIR(LOAD, OP), \
                               "addvl %[cursor], %[cursor], #16\n\t")          \
                     READ_OPERANDS                                             \
                     : ACCUMULATOR_CLOBBERS, SCRATCH_CLOBBERS, "p0", "memory", "cc"); \
        return done;                                                           \
    }

SVE_MEMORY_PASS_FUNCTIONS(writePassSve, readPassSve, float, "s", SVE_W, SVE_W_STORE, SVE_SINGLE)
SVE_MEMORY_PASS_FUNCTIONS(writePassSveDouble, readPassSveDouble, double, "d", SVE_D, SVE_D_STORE,
                          SVE_DOUBLE)
// clang-format on
