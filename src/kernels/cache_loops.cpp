// The inner loops of the cache kernels, apart from their walk and checks so
// that a bare copy of the loop can be timed beside the program.
#include "cache_loops.h"

// clang-format off
// Eight packed operations of one quarter: accumulator a combined with the
// vector at a x stride within quarter q of the chunk. One accumulator after
// another, so no operation waits for the one before it.
#define CHUNK_QUARTER(op, reg, stride, q)                                   \
    op " " q "*8*" stride "+0*" stride "(%[chunk]), %%" reg "0\n\t"         \
    op " " q "*8*" stride "+1*" stride "(%[chunk]), %%" reg "1\n\t"         \
    op " " q "*8*" stride "+2*" stride "(%[chunk]), %%" reg "2\n\t"         \
    op " " q "*8*" stride "+3*" stride "(%[chunk]), %%" reg "3\n\t"         \
    op " " q "*8*" stride "+4*" stride "(%[chunk]), %%" reg "4\n\t"         \
    op " " q "*8*" stride "+5*" stride "(%[chunk]), %%" reg "5\n\t"         \
    op " " q "*8*" stride "+6*" stride "(%[chunk]), %%" reg "6\n\t"         \
    op " " q "*8*" stride "+7*" stride "(%[chunk]), %%" reg "7\n\t"

// One pass over the chunk (32 operations): xA, xB, +C, +D for all eight.
#define CHUNK_PASS(mul, add, reg, stride)                                   \
    CHUNK_QUARTER(mul, reg, stride, "0")                                    \
    CHUNK_QUARTER(mul, reg, stride, "1")                                    \
    CHUNK_QUARTER(add, reg, stride, "2")                                    \
    CHUNK_QUARTER(add, reg, stride, "3")

// The eight accumulators from or to eight consecutive vectors at `base`.
#define WINDOW_LOAD(move, reg, stride, base)                                \
    move " 0*" stride "(%[" base "]), %%" reg "0\n\t"                       \
    move " 1*" stride "(%[" base "]), %%" reg "1\n\t"                       \
    move " 2*" stride "(%[" base "]), %%" reg "2\n\t"                       \
    move " 3*" stride "(%[" base "]), %%" reg "3\n\t"                       \
    move " 4*" stride "(%[" base "]), %%" reg "4\n\t"                       \
    move " 5*" stride "(%[" base "]), %%" reg "5\n\t"                       \
    move " 6*" stride "(%[" base "]), %%" reg "6\n\t"                       \
    move " 7*" stride "(%[" base "]), %%" reg "7\n\t"
#define WINDOW_STORE(move, reg, stride, base)                               \
    move " %%" reg "0, 0*" stride "(%[" base "])\n\t"                       \
    move " %%" reg "1, 1*" stride "(%[" base "])\n\t"                       \
    move " %%" reg "2, 2*" stride "(%[" base "])\n\t"                       \
    move " %%" reg "3, 3*" stride "(%[" base "])\n\t"                       \
    move " %%" reg "4, 4*" stride "(%[" base "])\n\t"                       \
    move " %%" reg "5, 5*" stride "(%[" base "])\n\t"                       \
    move " %%" reg "6, 6*" stride "(%[" base "])\n\t"                       \
    move " %%" reg "7, 7*" stride "(%[" base "])\n\t"

// Loads the window, runs the 32-operation pass `passes` times over the
// chunk and stores the accumulators over the window's results. `stride` is
// the byte size of one vector of L lanes.
#define CHUNK_LOOP(move, mul, add, reg, stride)                             \
    WINDOW_LOAD(move, reg, stride, "window")                                \
    ".p2align 4\n"                                                          \
    "1:\n\t"                                                                \
    CHUNK_PASS(mul, add, reg, stride)                                       \
    "dec %[passes]\n\t"                                                     \
    "jnz 1b\n\t"                                                            \
    WINDOW_STORE(move, reg, stride, "results")

#define XMM_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#define MMX_CLOBBERS "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"

// "R": the eight registers every x86 has, so the loop never needs a
// register that only 64-bit mode offers.
__attribute__((noinline, target("sse")))
void runChunkLoopSse(const float* window, const float* chunk, float* results,
                     std::int32_t passes) {
    asm volatile(CHUNK_LOOP("movaps", "mulps", "addps", "xmm", "16")
                 : [passes] "+R"(passes)
                 : [window] "R"(window), [chunk] "R"(chunk), [results] "R"(results)
                 : XMM_CLOBBERS, "memory", "cc");
}

__attribute__((noinline, target("sse2")))
void runChunkLoopSse2(const double* window, const double* chunk, double* results,
                      std::int32_t passes) {
    asm volatile(CHUNK_LOOP("movapd", "mulpd", "addpd", "xmm", "16")
                 : [passes] "+R"(passes)
                 : [window] "R"(window), [chunk] "R"(chunk), [results] "R"(results)
                 : XMM_CLOBBERS, "memory", "cc");
}

// femms before the first and after the last MMX instruction of the chunk:
// the MMX registers share their storage with the x87 registers that the
// comparison and the counting may use.
__attribute__((noinline, target("3dnow")))
void runChunkLoop3dNow(const float* window, const float* chunk, float* results,
                       std::int32_t passes) {
    asm volatile("femms\n\t"
                 CHUNK_LOOP("movq", "pfmul", "pfadd", "mm", "8")
                 "femms\n\t"
                 : [passes] "+R"(passes)
                 : [window] "R"(window), [chunk] "R"(chunk), [results] "R"(results)
                 : MMX_CLOBBERS, "memory", "cc");
}
// clang-format on
