// The inner loops of the cache kernels, apart from their walk and checks so
// that a bare copy of the loop can be timed beside the program.
#include "../cache_loops.h"

#include "eight_registers.h"

// clang-format off
#if defined(KORVANTBUS_PLANT_CACHE_PASS_COUNTER_16_BITS)
// Planted in a test-only build: a pass counter 16 bits wide, which runs
// 65 536 passes where a call asks for 1 048 576 and every result still
// agrees with references taken from the same loop.
#define PASS_COUNTER_STEP "decw %w[passes]\n\t"
#else
#define PASS_COUNTER_STEP "dec %[passes]\n\t"
#endif

// The chunk address the loop reads through, handed out for the walk's sum
// (into memory: no register is spent on it).
#define HAND_OUT_CHUNK "mov %[chunk], %[seen]\n\t"

// One pass over the chunk (32 operations): xA, xB, +C, +D for all eight
// accumulators, quarter by quarter, accumulator a paired with vector a of
// each quarter.
#define CHUNK_PASS(form, mul, add, reg, stride)                             \
    FROM_EIGHT_VECTORS(form, mul, reg, stride, "chunk", "0*8")              \
    FROM_EIGHT_VECTORS(form, mul, reg, stride, "chunk", "1*8")              \
    FROM_EIGHT_VECTORS(form, add, reg, stride, "chunk", "2*8")              \
    FROM_EIGHT_VECTORS(form, add, reg, stride, "chunk", "3*8")

// Loads the window, runs the 32-operation pass `passes` times over the
// chunk, counting them in `done` (loop_count.h), and stores the
// accumulators over the window's results. `stride` is the byte size of one
// vector of L lanes.
#define CHUNK_LOOP(form, move, mul, add, reg, stride)                       \
    FROM_EIGHT_VECTORS(TWO_OPERANDS, move, reg, stride, "window", "0")      \
    ".p2align 4\n"                                                          \
    "1:\n\t"                                                                \
    CHUNK_PASS(form, mul, add, reg, stride)                                 \
    COUNT_ITERATION                                                         \
    PASS_COUNTER_STEP                                                       \
    "jnz 1b\n\t"                                                            \
    TO_EIGHT_VECTORS(move, reg, stride, "results")

// "R": the eight registers every x86 has, so the loop never needs a
// register that only 64-bit mode offers.
__attribute__((noinline, target("sse")))
ChunkLoopWork runChunkLoopSse(const float* window, const float* chunk, float* results,
                              std::int32_t passes) {
    LoopCount done = 0;
    std::uintptr_t seen;
    asm volatile(HAND_OUT_CHUNK CHUNK_LOOP(TWO_OPERANDS, "movaps", "mulps", "addps", "xmm", "16")
                 : [passes] "+R"(passes), [done] "+R"(done), [seen] "=m"(seen)
                 : [window] "R"(window), [chunk] "R"(chunk), [results] "R"(results)
                 : XMM_CLOBBERS, "memory", "cc");
    return {done, seen};
}

__attribute__((noinline, target("sse2")))
ChunkLoopWork runChunkLoopSse2(const double* window, const double* chunk, double* results,
                               std::int32_t passes) {
    LoopCount done = 0;
    std::uintptr_t seen;
    asm volatile(HAND_OUT_CHUNK CHUNK_LOOP(TWO_OPERANDS, "movapd", "mulpd", "addpd", "xmm", "16")
                 : [passes] "+R"(passes), [done] "+R"(done), [seen] "=m"(seen)
                 : [window] "R"(window), [chunk] "R"(chunk), [results] "R"(results)
                 : XMM_CLOBBERS, "memory", "cc");
    return {done, seen};
}

// femms before the first and after the last MMX instruction of the chunk:
// the MMX registers share their storage with the x87 registers that the
// comparison and the counting may use.
__attribute__((noinline, target("3dnow")))
ChunkLoopWork runChunkLoop3dNow(const float* window, const float* chunk, float* results,
                                std::int32_t passes) {
    LoopCount done = 0;
    std::uintptr_t seen;
    asm volatile(HAND_OUT_CHUNK
                 "femms\n\t"
                 CHUNK_LOOP(TWO_OPERANDS, "movq", "pfmul", "pfadd", "mm", "8")
                 "femms\n\t"
                 : [passes] "+R"(passes), [done] "+R"(done), [seen] "=m"(seen)
                 : [window] "R"(window), [chunk] "R"(chunk), [results] "R"(results)
                 : MMX_CLOBBERS, "memory", "cc");
    return {done, seen};
}
// The wide forms: the same loop on ymm or zmm registers, vzeroupper last.
#define WIDE_CHUNK_LOOP_FUNCTION(name, Element, isa, move, mul, add, reg, stride)       \
    __attribute__((noinline, target(isa)))                                           \
    ChunkLoopWork name(const Element* window, const Element* chunk, Element* results,   \
                   std::int32_t passes) {                                               \
        LoopCount done = 0;                                                             \
        std::uintptr_t seen;                                                            \
        asm volatile(HAND_OUT_CHUNK CHUNK_LOOP(DESTRUCTIVE, move, mul, add, reg, stride) \
                     LEAVE_WIDE_REGISTERS                                               \
                     : [passes] "+R"(passes), [done] "+R"(done),                        \
                       [seen] "=m"(seen)                                                \
                     : [window] "R"(window), [chunk] "R"(chunk), [results] "R"(results) \
                     : XMM_CLOBBERS, "memory", "cc");                                   \
        return {done, seen};                                                            \
    }

WIDE_CHUNK_LOOP_FUNCTION(runChunkLoopAvx, float, "avx",
                         "vmovaps", "vmulps", "vaddps", "ymm", "32")
WIDE_CHUNK_LOOP_FUNCTION(runChunkLoopAvxDouble, double, "avx",
                         "vmovapd", "vmulpd", "vaddpd", "ymm", "32")
WIDE_CHUNK_LOOP_FUNCTION(runChunkLoopAvx512, float, "avx512f",
                         "vmovaps", "vmulps", "vaddps", "zmm", "64")
WIDE_CHUNK_LOOP_FUNCTION(runChunkLoopAvx512Double, double, "avx512f",
                         "vmovapd", "vmulpd", "vaddpd", "zmm", "64")
// clang-format on
