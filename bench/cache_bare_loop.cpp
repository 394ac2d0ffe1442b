// The cache kernels' inner loop alone: the same chunk loop (a copy of the
// asm in src/kernels/cache_kernels.cpp; cache_bench.sh checks that both
// assemble to the same instructions) over a buffer of the same size and
// chunk layout, calibrated and repeated as the program does it, at the
// priority of the program's ticks. No result checks. Prints MFLOP/s.
//
//   cache_bare_loop sse|sse2 kilobytes seconds
#include <sys/resource.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// clang-format off
#define CHUNK_QUARTER(op, reg, stride, q)                                   \
    op " " q "*8*" stride "+0*" stride "(%[chunk]), %%" reg "0\n\t"         \
    op " " q "*8*" stride "+1*" stride "(%[chunk]), %%" reg "1\n\t"         \
    op " " q "*8*" stride "+2*" stride "(%[chunk]), %%" reg "2\n\t"         \
    op " " q "*8*" stride "+3*" stride "(%[chunk]), %%" reg "3\n\t"         \
    op " " q "*8*" stride "+4*" stride "(%[chunk]), %%" reg "4\n\t"         \
    op " " q "*8*" stride "+5*" stride "(%[chunk]), %%" reg "5\n\t"         \
    op " " q "*8*" stride "+6*" stride "(%[chunk]), %%" reg "6\n\t"         \
    op " " q "*8*" stride "+7*" stride "(%[chunk]), %%" reg "7\n\t"

#define CHUNK_PASS(mul, add, reg, stride)                                   \
    CHUNK_QUARTER(mul, reg, stride, "0")                                    \
    CHUNK_QUARTER(mul, reg, stride, "1")                                    \
    CHUNK_QUARTER(add, reg, stride, "2")                                    \
    CHUNK_QUARTER(add, reg, stride, "3")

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

#define CHUNK_LOOP(move, mul, add, reg, stride)                             \
    WINDOW_LOAD(move, reg, stride, "window")                                \
    ".p2align 4\n"                                                          \
    "1:\n\t"                                                                \
    CHUNK_PASS(mul, add, reg, stride)                                       \
    "dec %[passes]\n\t"                                                     \
    "jnz 1b\n\t"                                                            \
    WINDOW_STORE(move, reg, stride, "results")

#define XMM_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"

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
// clang-format on

constexpr int kOperands = 1024;

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

template <typename Element, int Lanes, typename Loop>
double measure(Loop loop, long kilobytes, double seconds) {
    constexpr int kWidth = 8 * Lanes;
    constexpr int kChunk = 4 * kWidth;
    const long elements = kilobytes * 1024 / static_cast<long>(sizeof(Element));
    Element* work = static_cast<Element*>(std::aligned_alloc(16, kilobytes * 1024));
    alignas(16) static Element operands[kOperands];
    alignas(16) static Element results[kOperands];
    for (int j = 0; j < kOperands; ++j) operands[j] = static_cast<Element>(1.0 + j / 1024.0);
    for (long start = 0, window = 0; start < elements; start += kChunk) {
        for (int i = 0; i < kWidth; ++i) {
            const Element x = operands[window + i];
            work[start + i] = static_cast<Element>(0.6) / x;
            work[start + kWidth + i] = static_cast<Element>(0.5) * x;
            work[start + 2 * kWidth + i] = static_cast<Element>(-0.7) * x;
            work[start + 3 * kWidth + i] = static_cast<Element>(1.4) * x;
        }
        window = (window + kWidth) % kOperands;
    }
    // One walk over the buffer, each chunk `passes` times: one kernel call.
    auto walk = [&](std::int32_t passes) {
        for (long start = 0, window = 0; start < elements; start += kChunk) {
            loop(operands + window, work + start, results + window, passes);
            window = window + kWidth > kOperands - 1 ? 0 : window + kWidth;
        }
    };
    double begin = now();
    walk(1024);
    const double first = now() - begin;
    const std::int32_t repeats = first < 0.001 ? 1024 : (1.0 / first < 1 ? 1 : 1.0 / first);
    const std::int32_t passes = repeats * 1024;
    walk(passes);

    setpriority(PRIO_PROCESS, 0, -20);  // as the program's ticks, where permitted
    begin = now();
    double elapsed = 0.0;
    long calls = 0;
    do {
        walk(passes);
        ++calls;
        elapsed = now() - begin;
    } while (elapsed < seconds);
    setpriority(PRIO_PROCESS, 0, 0);
    std::free(work);
    return calls * static_cast<double>(passes) * elements / elapsed / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const long kilobytes = std::atol(argv[2]);
    const double seconds = std::atof(argv[3]);
    const double rate = std::strcmp(argv[1], "sse2") == 0
                            ? measure<double, 2>(runChunkLoopSse2, kilobytes, seconds)
                            : measure<float, 4>(runChunkLoopSse, kilobytes, seconds);
    std::printf("%.0f\n", rate);
    return 0;
}
