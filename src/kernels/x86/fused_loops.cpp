// The inner loops of the peak forms: vfmadd213 (acc <- acc x R + q, one
// rounding) on as many accumulators as the registers hold, apart from the
// kernels' staging and checks so that a bare copy can be timed beside the
// program. The only forms that use registers beyond the eight every x86
// mode has: on x86-64 they fill the sixteen ymm or 32 zmm registers.
#include "../fused_loops.h"

#include "../fused_chain.h"
#include "eight_registers.h"

// A chunk loop's passes: those of its parts when every part ran as many,
// otherwise none, so that the call's comparison fails.
inline LoopCount bothPartsAgree(const LoopCount* partPasses);

// clang-format off
#if defined(__x86_64__)
#define YMM_ACCUMULATORS "0,1,2,3,4,5,6,7,8,9,10,11"
#define YMM_STEPS "2"
#define YMM_MULTIPLIER "12"
#define YMM_ADDEND "13"
#define YMM_CLOBBERS XMM_CLOBBERS, "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13"
#define ZMM_ACCUMULATORS "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23"
#define ZMM_STEPS "1"
#define ZMM_MULTIPLIER "24"
#define ZMM_ADDEND "25"
#define ZMM_CLOBBERS YMM_CLOBBERS, "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", \
    "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25"
// The CACHE loop: the window's eight vectors at once, R in register 8.
#define CHUNK_ACCUMULATORS "0,1,2,3,4,5,6,7"
#define CHUNK_MULTIPLIER "8"
#define CHUNK_CLOBBERS XMM_CLOBBERS, "xmm8"
constexpr int kChunkParts = 1;
#else
#define YMM_ACCUMULATORS "0,1,2,3,4,5"
#define YMM_STEPS "4"
#define YMM_MULTIPLIER "6"
#define YMM_ADDEND "7"
#define YMM_CLOBBERS XMM_CLOBBERS
#define ZMM_ACCUMULATORS YMM_ACCUMULATORS
#define ZMM_STEPS YMM_STEPS
#define ZMM_MULTIPLIER YMM_MULTIPLIER
#define ZMM_ADDEND YMM_ADDEND
#define ZMM_CLOBBERS XMM_CLOBBERS
// Eight registers: the window in two halves of four vectors, each half
// taking all of the chunk's passes, R in register 4.
#define CHUNK_ACCUMULATORS "0,1,2,3"
#define CHUNK_MULTIPLIER "4"
#define CHUNK_CLOBBERS XMM_CLOBBERS
constexpr int kChunkParts = 2;
#endif

inline LoopCount bothPartsAgree(const LoopCount* partPasses) {
    for (int part = 1; part < kChunkParts; ++part)
        if (partPasses[part] != partPasses[0]) return 0;
    return partPasses[0];
}

// x into accumulator 0 and copied to the others, R and q into their
// registers, `steps` steps of every accumulator per pass, one accumulator
// after another so that no operation waits for the one before it, the
// passes counted in `done` (loop_count.h); then the accumulators stored
// over vectors 0, 1, 2, ... of the area.
#define FUSED_COMPUTE_LOOP(move, fma, reg, stride, accumulators, steps, r, q) \
    move " 0*" stride "(%[area]), %%" reg "0\n\t"                             \
    ".irp a," accumulators "\n\t"                                             \
    move " %%" reg "0, %%" reg "\\a\n\t"                                      \
    ".endr\n\t"                                                                 \
    move " 1*" stride "(%[area]), %%" reg r "\n\t"                            \
    move " 2*" stride "(%[area]), %%" reg q "\n\t"                            \
    ".p2align 4\n"                                                              \
    "1:\n\t"                                                                    \
    ".rept " steps "\n\t"                                                     \
    ".irp a," accumulators "\n\t"                                             \
    fma " %%" reg q ", %%" reg r ", %%" reg "\\a\n\t"                         \
    ".endr\n\t"                                                                 \
    ".endr\n\t"                                                                 \
    COUNT_ITERATION                                                           \
    "dec %[passes]\n\t"                                                         \
    "jnz 1b\n\t"                                                                \
    ".irp a," accumulators "\n\t"                                             \
    move " %%" reg "\\a, \\a*" stride "(%[area])\n\t"                         \
    ".endr\n\t"

#define FUSED_COMPUTE_LOOP_FUNCTION(name, Element, isa, move, fma, reg, stride, prefix) \
    __attribute__((noinline, target(isa)))                                              \
    LoopCount name(Element* area, std::int32_t passes) {                                \
        LoopCount done = 0;                                                             \
        asm volatile(FUSED_COMPUTE_LOOP(move, fma, reg, stride, prefix##_ACCUMULATORS,  \
                                        prefix##_STEPS, prefix##_MULTIPLIER,            \
                                        prefix##_ADDEND)                                \
                     LEAVE_WIDE_REGISTERS                                               \
                     : [passes] "+R"(passes), [done] "+R"(done)                         \
                     : [area] "R"(area)                                                 \
                     : prefix##_CLOBBERS, "memory", "cc");                              \
        return done;                                                                    \
    }

FUSED_COMPUTE_LOOP_FUNCTION(runFusedComputeLoopAvx, float, "avx,fma",
                            "vmovaps", "vfmadd213ps", "ymm", "32", YMM)
FUSED_COMPUTE_LOOP_FUNCTION(runFusedComputeLoopAvxDouble, double, "avx,fma",
                            "vmovapd", "vfmadd213pd", "ymm", "32", YMM)
FUSED_COMPUTE_LOOP_FUNCTION(runFusedComputeLoopAvx512, float, "avx512f",
                            "vmovaps", "vfmadd213ps", "zmm", "64", ZMM)
FUSED_COMPUTE_LOOP_FUNCTION(runFusedComputeLoopAvx512Double, double, "avx512f",
                            "vmovapd", "vfmadd213pd", "zmm", "64", ZMM)

// R broadcast into its register, the accumulators loaded from the window;
// each pass one step per quarter of the chunk, the quarter's vector of the
// accumulator as the memory operand (quarter k starts 8k vectors in), the
// passes counted in `done` (loop_count.h); the accumulators stored over the
// results. The chunk address the loop reads through is handed out first.
#define FUSED_CHUNK_LOOP(move, broadcast, fma, reg, stride)                     \
    "mov %[chunk], %[seen]\n\t"                                                 \
    broadcast " %[multiplier], %%" reg CHUNK_MULTIPLIER "\n\t"                  \
    ".irp a," CHUNK_ACCUMULATORS "\n\t"                                         \
    move " \\a*" stride "(%[window]), %%" reg "\\a\n\t"                         \
    ".endr\n\t"                                                                 \
    ".p2align 4\n"                                                              \
    "1:\n\t"                                                                    \
    ".irp q,0,1,2,3\n\t"                                                        \
    ".irp a," CHUNK_ACCUMULATORS "\n\t"                                         \
    fma " \\q*8*" stride "+\\a*" stride "(%[chunk]), %%" reg CHUNK_MULTIPLIER   \
        ", %%" reg "\\a\n\t"                                                    \
    ".endr\n\t"                                                                 \
    ".endr\n\t"                                                                 \
    COUNT_ITERATION                                                             \
    "dec %[passes]\n\t"                                                         \
    "jnz 1b\n\t"                                                                \
    ".irp a," CHUNK_ACCUMULATORS "\n\t"                                         \
    move " %%" reg "\\a, \\a*" stride "(%[results])\n\t"                        \
    ".endr\n\t"

#define FUSED_CHUNK_LOOP_FUNCTION(name, Element, isa, move, broadcast, fma, reg, stride, lanes) \
    __attribute__((noinline, target(isa)))                                                  \
    ChunkLoopWork name(const Element* window, const Element* chunk, Element* results,       \
                       std::int32_t passes) {                                               \
        constexpr int partVectors = 8 / kChunkParts;                                        \
        LoopCount partPasses[kChunkParts];                                                  \
        std::uintptr_t seen[kChunkParts];                                                   \
        for (int part = 0; part < kChunkParts; ++part) {                                    \
            const int offset = part * partVectors * (lanes);                                \
            std::int32_t count = passes;                                                    \
            LoopCount done = 0;                                                             \
            asm volatile(FUSED_CHUNK_LOOP(move, broadcast, fma, reg, stride)                \
                         LEAVE_WIDE_REGISTERS                                               \
                         : [passes] "+R"(count), [done] "+R"(done), [seen] "=m"(seen[part]) \
                         : [window] "R"(window + offset), [chunk] "R"(chunk + offset),      \
                           [results] "R"(results + offset),                                 \
                           [multiplier] "m"(FusedChain<Element>::kMultiplier)               \
                         : CHUNK_CLOBBERS, "memory", "cc");                                 \
            partPasses[part] = done;                                                        \
        }                                                                                   \
        return {bothPartsAgree(partPasses), seen[0]};                                       \
    }

FUSED_CHUNK_LOOP_FUNCTION(runFusedChunkLoopAvx, float, "avx,fma",
                          "vmovaps", "vbroadcastss", "vfmadd213ps", "ymm", "32", 8)
FUSED_CHUNK_LOOP_FUNCTION(runFusedChunkLoopAvxDouble, double, "avx,fma",
                          "vmovapd", "vbroadcastsd", "vfmadd213pd", "ymm", "32", 4)
FUSED_CHUNK_LOOP_FUNCTION(runFusedChunkLoopAvx512, float, "avx512f",
                          "vmovaps", "vbroadcastss", "vfmadd213ps", "zmm", "64", 16)
FUSED_CHUNK_LOOP_FUNCTION(runFusedChunkLoopAvx512Double, double, "avx512f",
                          "vmovapd", "vbroadcastsd", "vfmadd213pd", "zmm", "64", 8)
// clang-format on
