// The chunk loops as they were before each loop counted its own passes
// and returned the chunk it read, kept only to measure what that costs
// (loop_count_cost.cpp).
// The inner loops of the cache kernels, apart from their walk and checks so
// that a bare copy of the loop can be timed beside the program.
#include "kernels/x86/eight_registers.h"
#include "uncounted_loops.h"

// clang-format off
// One pass over the chunk (32 operations): xA, xB, +C, +D for all eight
// accumulators, quarter by quarter, accumulator a paired with vector a of
// each quarter.
#define CHUNK_PASS(form, mul, add, reg, stride)                             \
    FROM_EIGHT_VECTORS(form, mul, reg, stride, "chunk", "0*8")              \
    FROM_EIGHT_VECTORS(form, mul, reg, stride, "chunk", "1*8")              \
    FROM_EIGHT_VECTORS(form, add, reg, stride, "chunk", "2*8")              \
    FROM_EIGHT_VECTORS(form, add, reg, stride, "chunk", "3*8")

// Loads the window, runs the 32-operation pass `passes` times over the
// chunk and stores the accumulators over the window's results. `stride` is
// the byte size of one vector of L lanes.
#define CHUNK_LOOP(form, move, mul, add, reg, stride)                       \
    FROM_EIGHT_VECTORS(TWO_OPERANDS, move, reg, stride, "window", "0")      \
    ".p2align 4\n"                                                          \
    "1:\n\t"                                                                \
    CHUNK_PASS(form, mul, add, reg, stride)                                 \
    "dec %[passes]\n\t"                                                     \
    "jnz 1b\n\t"                                                            \
    TO_EIGHT_VECTORS(move, reg, stride, "results")

// "R": the eight registers every x86 has, so the loop never needs a
// register that only 64-bit mode offers.
__attribute__((noinline, target("sse")))
void uncountedChunkLoopSse(const float* window, const float* chunk, float* results,
                     std::int32_t passes) {
    asm volatile(CHUNK_LOOP(TWO_OPERANDS, "movaps", "mulps", "addps", "xmm", "16")
                 : [passes] "+R"(passes)
                 : [window] "R"(window), [chunk] "R"(chunk), [results] "R"(results)
                 : XMM_CLOBBERS, "memory", "cc");
}

__attribute__((noinline, target("sse2")))
void uncountedChunkLoopSse2(const double* window, const double* chunk, double* results,
                      std::int32_t passes) {
    asm volatile(CHUNK_LOOP(TWO_OPERANDS, "movapd", "mulpd", "addpd", "xmm", "16")
                 : [passes] "+R"(passes)
                 : [window] "R"(window), [chunk] "R"(chunk), [results] "R"(results)
                 : XMM_CLOBBERS, "memory", "cc");
}

// femms before the first and after the last MMX instruction of the chunk:
// the MMX registers share their storage with the x87 registers that the
// comparison and the counting may use.
__attribute__((noinline, target("3dnow")))
void uncountedChunkLoop3dNow(const float* window, const float* chunk, float* results,
                       std::int32_t passes) {
    asm volatile("femms\n\t"
                 CHUNK_LOOP(TWO_OPERANDS, "movq", "pfmul", "pfadd", "mm", "8")
                 "femms\n\t"
                 : [passes] "+R"(passes)
                 : [window] "R"(window), [chunk] "R"(chunk), [results] "R"(results)
                 : MMX_CLOBBERS, "memory", "cc");
}
// The wide forms: the same loop on ymm or zmm registers, vzeroupper last.
#define WIDE_CHUNK_LOOP_FUNCTION(name, Element, isa, move, mul, add, reg, stride)       \
    __attribute__((noinline, target(isa)))                                           \
    void name(const Element* window, const Element* chunk, Element* results,            \
              std::int32_t passes) {                                                    \
        asm volatile(CHUNK_LOOP(DESTRUCTIVE, move, mul, add, reg, stride)               \
                     LEAVE_WIDE_REGISTERS                                               \
                     : [passes] "+R"(passes)                                            \
                     : [window] "R"(window), [chunk] "R"(chunk), [results] "R"(results) \
                     : XMM_CLOBBERS, "memory", "cc");                                   \
    }

WIDE_CHUNK_LOOP_FUNCTION(uncountedChunkLoopAvx, float, "avx",
                         "vmovaps", "vmulps", "vaddps", "ymm", "32")
WIDE_CHUNK_LOOP_FUNCTION(uncountedChunkLoopAvxDouble, double, "avx",
                         "vmovapd", "vmulpd", "vaddpd", "ymm", "32")
WIDE_CHUNK_LOOP_FUNCTION(uncountedChunkLoopAvx512, float, "avx512f",
                         "vmovaps", "vmulps", "vaddps", "zmm", "64")
WIDE_CHUNK_LOOP_FUNCTION(uncountedChunkLoopAvx512Double, double, "avx512f",
                         "vmovapd", "vmulpd", "vaddpd", "zmm", "64")
// clang-format on
