// The inner loops of the ARM64 peak forms: fused multiply-adds on as many
// independent accumulators as the 32 registers hold beside the constants,
// apart from the kernels' staging and checks. The only ARM64 loops that use
// registers 8-15 and fused operations.
//
// SVE: fmad, acc <- acc x R + q, one rounding, as on x86. NEON: FMLA only
// adds a product into the accumulator, so its step is two of them, acc +
// acc x M and then acc + Q x M (kernels/fused_chain.h).
#include "../fused_loops.h"

#include "../fused_chain.h"
#include "registers.h"

// clang-format off
// 24 accumulators, the constants in 24 and 25; the chunk loops' eight
// accumulators in 0-7, the multiplier in 8 and the chunk's vectors loaded
// into 16-31 just before the operation that uses them.
#define FUSED_ACCUMULATORS "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23"
#define FUSED_CLOBBERS ACCUMULATOR_CLOBBERS, "v8", "v9", "v10", "v11", "v12", "v13", "v14", \
    "v15", SCRATCH_CLOBBERS
#define CHUNK_ACCUMULATORS "0,1,2,3,4,5,6,7"

// NEON, CPU scope: x into accumulator 0 and copied to the others, M and Q
// into 24 and 25; each pass every accumulator takes acc + acc x M, then
// acc + Q x M, all of the first before the second so that no operation
// waits for the one before it; the passes counted in `done`; then the
// accumulators stored over vectors 0, 1, 2, ... of the area.
#define NEON_FUSED_COMPUTE_LOOP(shape)                                          \
    "ldr q0, [%[area]]\n\t"                                                     \
    ".irp a," FUSED_ACCUMULATORS "\n\t"                                         \
    ".if \\a\n\t" "mov v\\a\\().16b, v0.16b\n\t" ".endif\n\t"                   \
    ".endr\n\t"                                                                 \
    "ldr q24, [%[area], #16]\n\t"                                               \
    "ldr q25, [%[area], #32]\n\t"                                               \
    ".p2align 4\n"                                                              \
    "1:\n\t"                                                                    \
    ".irp a," FUSED_ACCUMULATORS "\n\t"                                         \
    "fmla v\\a\\()." shape ", v\\a\\()." shape ", v24." shape "\n\t"            \
    ".endr\n\t"                                                                 \
    ".irp a," FUSED_ACCUMULATORS "\n\t"                                         \
    "fmla v\\a\\()." shape ", v25." shape ", v24." shape "\n\t"                 \
    ".endr\n\t"                                                                 \
    COUNT_ITERATION                                                             \
    COUNT_DOWN("passes", "1b")                                                  \
    ".irp a," FUSED_ACCUMULATORS "\n\t"                                         \
    "str q\\a, [%[area], #16*\\a]\n\t"                                          \
    ".endr\n\t"

// SVE, CPU scope: as NEON's, R and q in 24 and 25, one fmad a step; the
// stores reach vectors 8-23 from bases 8 and 16 vector lengths on, within
// the immediate's range.
#define SVE_FUSED_COMPUTE_LOOP(size, shape)                                     \
    "ptrue p0." shape "\n\t"                                                    \
    "ld1" size " {z0." shape "}, p0/z, [%[area]]\n\t"                          \
    ".irp a," FUSED_ACCUMULATORS "\n\t"                                         \
    ".if \\a\n\t" "mov z\\a\\().d, z0.d\n\t" ".endif\n\t"                       \
    ".endr\n\t"                                                                 \
    "ld1" size " {z24." shape "}, p0/z, [%[area], #1, mul vl]\n\t"             \
    "ld1" size " {z25." shape "}, p0/z, [%[area], #2, mul vl]\n\t"             \
    ".p2align 4\n"                                                              \
    "1:\n\t"                                                                    \
    ".irp a," FUSED_ACCUMULATORS "\n\t"                                         \
    "fmad z\\a\\()." shape ", p0/m, z24." shape ", z25." shape "\n\t"           \
    ".endr\n\t"                                                                 \
    COUNT_ITERATION                                                             \
    COUNT_DOWN("passes", "1b")                                                  \
    ".irp a,0,1,2,3,4,5,6,7\n\t"                                                \
    "st1" size " {z\\a\\()." shape "}, p0, [%[area], #\\a, mul vl]\n\t"         \
    ".endr\n\t"                                                                 \
    "addvl %[cursor], %[area], #8\n\t"                                          \
    ".irp a,8,9,10,11,12,13,14,15\n\t"                                          \
    "st1" size " {z\\a\\()." shape "}, p0, [%[cursor], #(\\a-8), mul vl]\n\t"   \
    ".endr\n\t"                                                                 \
    "addvl %[cursor], %[area], #16\n\t"                                         \
    ".irp a,16,17,18,19,20,21,22,23\n\t"                                        \
    "st1" size " {z\\a\\()." shape "}, p0, [%[cursor], #(\\a-16), mul vl]\n\t"  \
    ".endr\n\t"

#define NEON_FUSED_COMPUTE_FUNCTION(name, Element, shape)                       \
    __attribute__((noinline))                                                   \
    LoopCount name(Element* area, std::int32_t passes) {                        \
        LoopCount done = 0;                                                     \
        asm volatile(NEON_FUSED_COMPUTE_LOOP(shape)                             \
                     : [passes] "+r"(passes), [done] "+r"(done)                 \
                     : [area] "r"(area)                                         \
                     : FUSED_CLOBBERS, "memory", "cc");                         \
        return done;                                                            \
    }

#define SVE_FUSED_COMPUTE_FUNCTION(name, Element, size, shape)                  \
    __attribute__((noinline, target("+sve")))                                   \
    LoopCount name(Element* area, std::int32_t passes) {                        \
        LoopCount done = 0;                                                     \
        Element* cursor;                                                        \
        asm volatile(SVE_FUSED_COMPUTE_LOOP(size, shape)                        \
                     : [passes] "+r"(passes), [done] "+r"(done), [cursor] "=&r"(cursor) \
                     : [area] "r"(area)                                         \
                     : FUSED_CLOBBERS, "p0", "memory", "cc");                   \
        return done;                                                            \
    }

NEON_FUSED_COMPUTE_FUNCTION(runFusedComputeLoopNeon, float, "4s")
NEON_FUSED_COMPUTE_FUNCTION(runFusedComputeLoopNeonDouble, double, "2d")
SVE_FUSED_COMPUTE_FUNCTION(runFusedComputeLoopSve, float, "w", "s")
SVE_FUSED_COMPUTE_FUNCTION(runFusedComputeLoopSveDouble, double, "d", "d")

// NEON, CACHE scope: M broadcast into register 8, the accumulators loaded
// from the window; each pass, quarter by quarter, every accumulator takes
// acc + acc x M, then acc + Q x M with its vector of the quarter (vector
// 8q + a of the chunk) loaded into scratch register 16 + a (24 + a in odd
// quarters) just before; the passes counted in `done`; the accumulators
// stored over the results. The chunk address it reads through goes out
// first.
// Accumulator a's step with its vector of the quarter through scratch
// register s; the indirection expands the scratch list into its eight.
#define FOR_EIGHT(STEP, shape, q, ...) FOR_EIGHT_WITH(STEP, shape, q, __VA_ARGS__)
#define FOR_EIGHT_WITH(STEP, shape, q, s0, s1, s2, s3, s4, s5, s6, s7)        \
    STEP(shape, q, "0", s0) STEP(shape, q, "1", s1) STEP(shape, q, "2", s2)    \
    STEP(shape, q, "3", s3) STEP(shape, q, "4", s4) STEP(shape, q, "5", s5)    \
    STEP(shape, q, "6", s6) STEP(shape, q, "7", s7)
#define LOW_SCRATCH "16", "17", "18", "19", "20", "21", "22", "23"
#define HIGH_SCRATCH "24", "25", "26", "27", "28", "29", "30", "31"

#define NEON_ADD_QUARTER_PRODUCT(shape, q, a, s)                                \
    "ldr q" s ", [%[chunk], #16*(8*" q "+" a ")]\n\t"                         \
    "fmla v" a "." shape ", v" s "." shape ", v8." shape "\n\t"
#define NEON_FUSED_CHUNK_QUARTER(shape, q, ...)                             \
    ".irp a," CHUNK_ACCUMULATORS "\n\t"                                         \
    "fmla v\\a\\()." shape ", v\\a\\()." shape ", v8." shape "\n\t"             \
    ".endr\n\t"                                                                 \
    FOR_EIGHT(NEON_ADD_QUARTER_PRODUCT, shape, q, __VA_ARGS__)

#define NEON_FUSED_CHUNK_LOOP(shape)                                            \
    "mov %[seen], %[chunk]\n\t"                                                 \
    "ld1r {v8." shape "}, [%[multiplier]]\n\t"                                  \
    ".irp a," CHUNK_ACCUMULATORS "\n\t"                                         \
    "ldr q\\a, [%[window], #16*\\a]\n\t"                                        \
    ".endr\n\t"                                                                 \
    ".p2align 4\n"                                                              \
    "1:\n\t"                                                                    \
    NEON_FUSED_CHUNK_QUARTER(shape, "0", LOW_SCRATCH)                                   \
    NEON_FUSED_CHUNK_QUARTER(shape, "1", HIGH_SCRATCH)                                   \
    NEON_FUSED_CHUNK_QUARTER(shape, "2", LOW_SCRATCH)                                   \
    NEON_FUSED_CHUNK_QUARTER(shape, "3", HIGH_SCRATCH)                                   \
    COUNT_ITERATION                                                             \
    COUNT_DOWN("passes", "1b")                                                  \
    ".irp a," CHUNK_ACCUMULATORS "\n\t"                                         \
    "str q\\a, [%[results], #16*\\a]\n\t"                                       \
    ".endr\n\t"

// SVE, CACHE scope: R broadcast into register 8; each pass one fmad per
// quarter, acc <- acc x R + q, the quarter's vector loaded into a scratch
// register just before, each quarter from its own base 8q vector lengths
// into the chunk.
#define SVE_FUSED_STEP(size, shape, q, a, s)                                    \
    "ld1" size " {z" s "." shape "}, p0/z, [%[quarter" q "], #" a ", mul vl]\n\t" \
    "fmad z" a "." shape ", p0/m, z8." shape ", z" s "." shape "\n\t"
#define SVE_FUSED_STEP_W(shape, q, a, s) SVE_FUSED_STEP("w", shape, q, a, s)
#define SVE_FUSED_STEP_D(shape, q, a, s) SVE_FUSED_STEP("d", shape, q, a, s)

#define SVE_FUSED_CHUNK_LOOP(size, shape, STEP)                                       \
    "ptrue p0." shape "\n\t"                                                    \
    "addvl %[quarter1], %[quarter0], #8\n\t"                                    \
    "addvl %[quarter2], %[quarter0], #16\n\t"                                   \
    "addvl %[quarter3], %[quarter0], #24\n\t"                                   \
    "mov %[seen], %[quarter0]\n\t"                                              \
    "ld1r" size " {z8." shape "}, p0/z, [%[multiplier]]\n\t"                   \
    ".irp a," CHUNK_ACCUMULATORS "\n\t"                                         \
    "ld1" size " {z\\a\\()." shape "}, p0/z, [%[window], #\\a, mul vl]\n\t"    \
    ".endr\n\t"                                                                 \
    ".p2align 4\n"                                                              \
    "1:\n\t"                                                                    \
    FOR_EIGHT(STEP, shape, "0", LOW_SCRATCH)                              \
    FOR_EIGHT(STEP, shape, "1", HIGH_SCRATCH)                              \
    FOR_EIGHT(STEP, shape, "2", LOW_SCRATCH)                              \
    FOR_EIGHT(STEP, shape, "3", HIGH_SCRATCH)                              \
    COUNT_ITERATION                                                             \
    COUNT_DOWN("passes", "1b")                                                  \
    ".irp a," CHUNK_ACCUMULATORS "\n\t"                                         \
    "st1" size " {z\\a\\()." shape "}, p0, [%[results], #\\a, mul vl]\n\t"     \
    ".endr\n\t"

#define NEON_FUSED_CHUNK_FUNCTION(name, Element, shape)                         \
    __attribute__((noinline))                                                   \
    ChunkLoopWork name(const Element* window, const Element* chunk, Element* results, \
                       std::int32_t passes) {                                   \
        LoopCount done = 0;                                                     \
        std::uintptr_t seen;                                                    \
        asm volatile(NEON_FUSED_CHUNK_LOOP(shape)                               \
                     : [passes] "+r"(passes), [done] "+r"(done), [seen] "=&r"(seen) \
                     : [window] "r"(window), [chunk] "r"(chunk), [results] "r"(results), \
                       [multiplier] "r"(&NeonFusedChain<Element>::kMultiplier)  \
                     : FUSED_CLOBBERS, "memory", "cc");                         \
        return {done, seen};                                                    \
    }

#define SVE_FUSED_CHUNK_FUNCTION(name, Element, size, shape, STEP)                    \
    __attribute__((noinline, target("+sve")))                                   \
    ChunkLoopWork name(const Element* window, const Element* chunk, Element* results, \
                       std::int32_t passes) {                                   \
        LoopCount done = 0;                                                     \
        std::uintptr_t seen;                                                    \
        const Element *quarter1, *quarter2, *quarter3;                          \
        asm volatile(SVE_FUSED_CHUNK_LOOP(size, shape, STEP)                          \
                     : [passes] "+r"(passes), [done] "+r"(done), [seen] "=&r"(seen), \
                       [quarter1] "=&r"(quarter1), [quarter2] "=&r"(quarter2),  \
                       [quarter3] "=&r"(quarter3)                               \
                     : [window] "r"(window), [quarter0] "r"(chunk), [results] "r"(results), \
                       [multiplier] "r"(&FusedChain<Element>::kMultiplier)      \
                     : FUSED_CLOBBERS, "p0", "memory", "cc");                   \
        return {done, seen};                                                    \
    }

NEON_FUSED_CHUNK_FUNCTION(runFusedChunkLoopNeon, float, "4s")
NEON_FUSED_CHUNK_FUNCTION(runFusedChunkLoopNeonDouble, double, "2d")
SVE_FUSED_CHUNK_FUNCTION(runFusedChunkLoopSve, float, "w", "s", SVE_FUSED_STEP_W)
SVE_FUSED_CHUNK_FUNCTION(runFusedChunkLoopSveDouble, double, "d", "d", SVE_FUSED_STEP_D)
// clang-format on
