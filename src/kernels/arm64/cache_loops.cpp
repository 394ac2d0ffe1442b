// The inner loops of the ARM64 cache kernels: the eight accumulators in
// registers 0-7, and each of the 32 constant vectors of the chunk loaded
// into a scratch register just before the operation that uses it (quarters
// A and C into 16-23, B and D into 24-31). The SVE loops reach each quarter
// from its own base, eight vector lengths apart, so every load stays within
// the immediate range and the loop never needs the vector length.
#include "../cache_loops.h"

#include "registers.h"

// clang-format off
#if defined(KORVANTBUS_PLANT_CACHE_PASS_COUNTER_16_BITS)
// Planted in a test-only build: a pass counter 16 bits wide, which runs
// 65 536 passes where a call asks for 1 048 576 and every result still
// agrees with references taken from the same loop.
#define PASS_COUNT_DOWN(label)                                                 \
    "sub %w[passes], %w[passes], #1\n\t"                                       \
    "ands %w[passes], %w[passes], #0xffff\n\t"                                 \
    "b.ne " label "\n\t"
#else
#define PASS_COUNT_DOWN(label) COUNT_DOWN("passes", label)
#endif

// Accumulator a takes vector a of the quarter through scratch register s.
#define QUARTER_STEP(LOAD, OP, op, quarter, a, s) LOAD(s, quarter, a) OP(op, a, s)
// The indirection expands the scratch list into its eight registers.
#define QUARTER(LOAD, OP, op, quarter, scratch) QUARTER_WITH(LOAD, OP, op, quarter, scratch)
#define QUARTER_WITH(LOAD, OP, op, quarter, s0, s1, s2, s3, s4, s5, s6, s7)   \
    QUARTER_STEP(LOAD, OP, op, quarter, "0", s0)                               \
    QUARTER_STEP(LOAD, OP, op, quarter, "1", s1)                               \
    QUARTER_STEP(LOAD, OP, op, quarter, "2", s2)                               \
    QUARTER_STEP(LOAD, OP, op, quarter, "3", s3)                               \
    QUARTER_STEP(LOAD, OP, op, quarter, "4", s4)                               \
    QUARTER_STEP(LOAD, OP, op, quarter, "5", s5)                               \
    QUARTER_STEP(LOAD, OP, op, quarter, "6", s6)                               \
    QUARTER_STEP(LOAD, OP, op, quarter, "7", s7)
#define LOW_SCRATCH "16", "17", "18", "19", "20", "21", "22", "23"
#define HIGH_SCRATCH "24", "25", "26", "27", "28", "29", "30", "31"

// One pass over the chunk (32 operations): xA, xB, +C, +D for all eight
// accumulators, quarter by quarter.
#define CHUNK_PASS(LOAD, OP)                                                   \
    QUARTER(LOAD, OP, "fmul", "0", LOW_SCRATCH)                                \
    QUARTER(LOAD, OP, "fmul", "1", HIGH_SCRATCH)                               \
    QUARTER(LOAD, OP, "fadd", "2", LOW_SCRATCH)                                \
    QUARTER(LOAD, OP, "fadd", "3", HIGH_SCRATCH)

#define EIGHT(MOVE, base)                                                      \
    MOVE("0", base, "0") MOVE("1", base, "1") MOVE("2", base, "2") MOVE("3", base, "3") \
    MOVE("4", base, "4") MOVE("5", base, "5") MOVE("6", base, "6") MOVE("7", base, "7")

// Hands out the chunk address it reads through (`seen`), loads the window, runs the pass
// `passes` times, counting them in `done` (loop_count.h), and stores the
// accumulators over the window's results.
#define CHUNK_LOOP(LOAD_VECTOR, STORE_VECTOR, LOAD_CONSTANT, OP, chunk)        \
    "mov %[seen], %[" chunk "]\n\t"                                            \
    EIGHT(LOAD_VECTOR, "window")                                               \
    ".p2align 4\n"                                                             \
    "1:\n\t"                                                                   \
    CHUNK_PASS(LOAD_CONSTANT, OP)                                              \
    COUNT_ITERATION                                                            \
    PASS_COUNT_DOWN("1b")                                                      \
    EIGHT(STORE_VECTOR, "results")

// Advanced SIMD: vector 8q + a of the chunk, 16 bytes each.
#define NEON_CONSTANT(n, quarter, a) NEON_LOAD(n, "chunk", "8*" quarter "+" a)
#define NEON_SINGLE(op, target, source) ARM_OPERATION(op, "v", "4s", target, source)
#define NEON_DOUBLE(op, target, source) ARM_OPERATION(op, "v", "2d", target, source)

#define NEON_CHUNK_LOOP_FUNCTION(name, Element, OP)                            \
    __attribute__((noinline))                                                  \
    ChunkLoopWork name(const Element* window, const Element* chunk, Element* results, \
                   std::int32_t passes) {                                      \
        LoopCount done = 0;                                                    \
        std::uintptr_t seen;                                                   \
        asm volatile(CHUNK_LOOP(NEON_LOAD, NEON_STORE, NEON_CONSTANT, OP, "chunk") \
                     : [passes] "+r"(passes), [done] "+r"(done),               \
                       [seen] "=&r"(seen)                                      \
                     : [window] "r"(window), [chunk] "r"(chunk), [results] "r"(results) \
                     : ACCUMULATOR_CLOBBERS, SCRATCH_CLOBBERS, "memory", "cc"); \
        return {done, seen};                                                   \
    }

NEON_CHUNK_LOOP_FUNCTION(runChunkLoopNeon, float, NEON_SINGLE)
NEON_CHUNK_LOOP_FUNCTION(runChunkLoopNeonDouble, double, NEON_DOUBLE)

// SVE: quarter q starts 8q vector lengths into the chunk (quarter0).
#define SVE_QUARTER_BASES                                                      \
    "addvl %[quarter1], %[quarter0], #8\n\t"                                   \
    "addvl %[quarter2], %[quarter0], #16\n\t"                                  \
    "addvl %[quarter3], %[quarter0], #24\n\t"
#define SVE_SINGLE(op, target, source) ARM_OPERATION(op, "z", "s", target, source)
#define SVE_DOUBLE(op, target, source) ARM_OPERATION(op, "z", "d", target, source)
#define SVE_W(n, base, index) SVE_LOAD("w", "s", n, base, index)
#define SVE_W_STORE(n, base, index) SVE_STORE("w", "s", n, base, index)
#define SVE_W_CONSTANT(n, quarter, a) SVE_LOAD("w", "s", n, "quarter" quarter, a)
#define SVE_D(n, base, index) SVE_LOAD("d", "d", n, base, index)
#define SVE_D_STORE(n, base, index) SVE_STORE("d", "d", n, base, index)
#define SVE_D_CONSTANT(n, quarter, a) SVE_LOAD("d", "d", n, "quarter" quarter, a)

#define SVE_CHUNK_LOOP_FUNCTION(name, Element, shape, LOAD, STORE, CONSTANT, OP) \
    __attribute__((noinline, target("+sve")))                                  \
    ChunkLoopWork name(const Element* window, const Element* chunk, Element* results, \
                   std::int32_t passes) {                                      \
        LoopCount done = 0;                                                    \
        std::uintptr_t seen;                                                   \
        const Element *quarter1, *quarter2, *quarter3;                         \
        asm volatile(SVE_ALL_LANES(shape)                                      \
                     SVE_QUARTER_BASES                                         \
                     CHUNK_LOOP(LOAD, STORE, CONSTANT, OP, "quarter0")         \
                     : [passes] "+r"(passes), [done] "+r"(done),               \
                       [seen] "=&r"(seen), [quarter1] "=&r"(quarter1),         \
                       [quarter2] "=&r"(quarter2), [quarter3] "=&r"(quarter3)  \
                     : [window] "r"(window), [quarter0] "r"(chunk), [results] "r"(results) \
                     : ACCUMULATOR_CLOBBERS, SCRATCH_CLOBBERS, "p0", "memory", "cc"); \
        return {done, seen};                                                   \
    }

SVE_CHUNK_LOOP_FUNCTION(runChunkLoopSve, float, "s", SVE_W, SVE_W_STORE, SVE_W_CONSTANT,
                        SVE_SINGLE)
SVE_CHUNK_LOOP_FUNCTION(runChunkLoopSveDouble, double, "d", SVE_D, SVE_D_STORE, SVE_D_CONSTANT,
                        SVE_DOUBLE)
// clang-format on
