// The register-only inner loops of the ARM64 compute kernels: four
// accumulators in registers 0-3, the constants A, B, C, D in 4-7, the same
// 32 operations in the same order as on x86. The SVE loops work at whatever
// vector length the processor has: the staging area's vectors lie one
// vector length apart, so the loop never needs to know it.
#include "../compute_loops.h"

#include "registers.h"

// clang-format off
#define ACCUMULATE_FOUR(OP, op, c) OP(op, "0", c) OP(op, "1", c) OP(op, "2", c) OP(op, "3", c)

// One chain step for all four accumulators: xA, xB, +C, +D (16 operations).
#define CHAIN_STEP(OP)                                                         \
    ACCUMULATE_FOUR(OP, "fmul", "4")                                           \
    ACCUMULATE_FOUR(OP, "fmul", "5")                                           \
    ACCUMULATE_FOUR(OP, "fadd", "6")                                           \
    ACCUMULATE_FOUR(OP, "fadd", "7")

// Counts its passes in `done` (loop_count.h).
#define COMPUTE_BODY(OP) \
    ".p2align 4\n" "1:\n\t" CHAIN_STEP(OP) CHAIN_STEP(OP) COUNT_ITERATION COUNT_DOWN("passes", "1b")

#define NEON_COMPUTE_LOOP(OP)                                                  \
    NEON_LOAD("0", "area", "0")                                                \
    NEON_COPY("1", "0") NEON_COPY("2", "0") NEON_COPY("3", "0")                \
    NEON_LOAD("4", "area", "1") NEON_LOAD("5", "area", "2")                    \
    NEON_LOAD("6", "area", "3") NEON_LOAD("7", "area", "4")                    \
    COMPUTE_BODY(OP)                                                           \
    NEON_STORE("0", "area", "0") NEON_STORE("1", "area", "1")                  \
    NEON_STORE("2", "area", "2") NEON_STORE("3", "area", "3")

#define SVE_COMPUTE_LOOP(OP, size, shape)                                      \
    SVE_ALL_LANES(shape)                                                       \
    SVE_LOAD(size, shape, "0", "area", "0")                                    \
    SVE_COPY("1", "0") SVE_COPY("2", "0") SVE_COPY("3", "0")                   \
    SVE_LOAD(size, shape, "4", "area", "1") SVE_LOAD(size, shape, "5", "area", "2") \
    SVE_LOAD(size, shape, "6", "area", "3") SVE_LOAD(size, shape, "7", "area", "4") \
    COMPUTE_BODY(OP)                                                           \
    SVE_STORE(size, shape, "0", "area", "0") SVE_STORE(size, shape, "1", "area", "1") \
    SVE_STORE(size, shape, "2", "area", "2") SVE_STORE(size, shape, "3", "area", "3")

#define NEON_SINGLE(op, target, source) ARM_OPERATION(op, "v", "4s", target, source)
#define NEON_DOUBLE(op, target, source) ARM_OPERATION(op, "v", "2d", target, source)
#define SVE_SINGLE(op, target, source) ARM_OPERATION(op, "z", "s", target, source)
#define SVE_DOUBLE(op, target, source) ARM_OPERATION(op, "z", "d", target, source)

__attribute__((noinline))
LoopCount runComputeLoopNeon(float* area, std::int32_t passes) {
    LoopCount done = 0;
    asm volatile(NEON_COMPUTE_LOOP(NEON_SINGLE)
                 : [passes] "+r"(passes), [done] "+r"(done)
                 : [area] "r"(area)
                 : ACCUMULATOR_CLOBBERS, "memory", "cc");
    return done;
}

__attribute__((noinline))
LoopCount runComputeLoopNeonDouble(double* area, std::int32_t passes) {
    LoopCount done = 0;
    asm volatile(NEON_COMPUTE_LOOP(NEON_DOUBLE)
                 : [passes] "+r"(passes), [done] "+r"(done)
                 : [area] "r"(area)
                 : ACCUMULATOR_CLOBBERS, "memory", "cc");
    return done;
}

__attribute__((noinline, target("+sve")))
LoopCount runComputeLoopSve(float* area, std::int32_t passes) {
    LoopCount done = 0;
    asm volatile(SVE_COMPUTE_LOOP(SVE_SINGLE, "w", "s")
                 : [passes] "+r"(passes), [done] "+r"(done)
                 : [area] "r"(area)
                 : ACCUMULATOR_CLOBBERS, "p0", "memory", "cc");
    return done;
}

__attribute__((noinline, target("+sve")))
LoopCount runComputeLoopSveDouble(double* area, std::int32_t passes) {
    LoopCount done = 0;
    asm volatile(SVE_COMPUTE_LOOP(SVE_DOUBLE, "d", "d")
                 : [passes] "+r"(passes), [done] "+r"(done)
                 : [area] "r"(area)
                 : ACCUMULATOR_CLOBBERS, "p0", "memory", "cc");
    return done;
}
// clang-format on
