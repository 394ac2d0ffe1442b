// What each loop's own count costs: the program's compute loop (which
// counts its passes) and a copy of the loop as it was before the count
// (uncounted_loops.h), timed side by side in alternating rounds: CPU
// scope on one staged group, CACHE scope over the chunks of a 16 KB block
// (1024 passes each, as at one repetition). Prints, per form this
// processor runs and scope, new loop / old loop (target at least 0.99 on a
// quiet machine; RAM at least 0.98: the read passes over a 256 MB buffer,
// one pass a call, as the program's calls at that size).
//
//   loop_count_cost [seconds per form, default 4]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kernels/cache_loops.h"
#include "kernels/compute_loops.h"
#include "kernels/memory_passes.h"
#include "monotonic_seconds.h"
#include "uncounted_loops.h"

namespace {

constexpr int kPassesPerCall = 25600;  // what one group gets at repeatCount 1024
constexpr int kRounds = 8;

template <typename Element>
void stage(Element* area, int lanes) {
    for (int k = 0; k < lanes; ++k) {
        const Element x = static_cast<Element>(1.25 + k);
        area[k] = x;
        area[lanes + k] = static_cast<Element>(0.6) / x;
        area[2 * lanes + k] = static_cast<Element>(0.5) * x;
        area[3 * lanes + k] = static_cast<Element>(-0.7) * x;
        area[4 * lanes + k] = static_cast<Element>(1.4) * x;
    }
}

// Calls per second of `loop` for `seconds`.
template <typename Element, typename Loop>
double callRate(Loop loop, Element* area, double seconds) {
    const double start = now();
    double elapsed = 0.0;
    long calls = 0;
    do {
        loop(area, kPassesPerCall);
        ++calls;
        elapsed = now() - start;
    } while (elapsed < seconds);
    return calls / elapsed;
}

template <typename Element, typename Counted, typename Uncounted>
void compare(const char* form, int lanes, Counted counted, Uncounted uncounted, double seconds) {
    alignas(64) static Element area[5 * 64 / sizeof(Element)];
    double countedRate = 0.0, uncountedRate = 0.0;
    for (int round = 0; round < kRounds; ++round) {
        stage(area, lanes);
        countedRate += callRate(counted, area, seconds / (2 * kRounds));
        stage(area, lanes);
        uncountedRate += callRate(uncounted, area, seconds / (2 * kRounds));
    }
    std::printf("%-8s CPU    new / old loop %.3f\n", form, countedRate / uncountedRate);
    std::fflush(stdout);
}

// The CACHE scope: a 16 KB block of chunks of 4 x 8 x lanes elements
// (constants near 1, so the chains stay bounded), walked whole per call.
constexpr int kBlockBytes = 16 * 1024;
constexpr int kChunkPasses = 1024;

template <typename Element>
struct Block {
    alignas(64) Element work[kBlockBytes / sizeof(Element)];
    alignas(64) Element window[8 * 64 / sizeof(Element)];
    alignas(64) Element results[8 * 64 / sizeof(Element)];
};

template <typename Element, typename Loop>
double walkRate(Loop loop, Block<Element>* block, int lanes, double seconds) {
    const int chunkElements = 32 * lanes;
    const int elements = kBlockBytes / static_cast<int>(sizeof(Element));
    const double start = now();
    double elapsed = 0.0;
    long walks = 0;
    do {
        for (int chunk = 0; chunk < elements; chunk += chunkElements)
            loop(block->window, block->work + chunk, block->results, kChunkPasses);
        ++walks;
        elapsed = now() - start;
    } while (elapsed < seconds);
    return walks / elapsed;
}

template <typename Element, typename Counted, typename Uncounted>
void compareChunks(const char* form, int lanes, Counted counted, Uncounted uncounted,
                   double seconds) {
    static Block<Element> block;
    const int width = 8 * lanes;
    for (int i = 0; i < kBlockBytes / static_cast<int>(sizeof(Element)); ++i) {
        const int quarter = (i / width) % 4;
        const Element x = static_cast<Element>(1.25);
        const Element constants[4] = {static_cast<Element>(0.6) / x, static_cast<Element>(0.5) * x,
                                      static_cast<Element>(-0.7) * x,
                                      static_cast<Element>(1.4) * x};
        block.work[i] = constants[quarter];
    }
    double countedRate = 0.0, uncountedRate = 0.0;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < width; ++i) block.window[i] = static_cast<Element>(1.25);
        countedRate += walkRate(counted, &block, lanes, seconds / (2 * kRounds));
        uncountedRate += walkRate(uncounted, &block, lanes, seconds / (2 * kRounds));
    }
    std::printf("%-8s CACHE  new / old loop %.3f\n", form, countedRate / uncountedRate);
    std::fflush(stdout);
}

// The RAM scope: one read pass a call over a buffer far larger than the
// caches, of window copies whose pairs cancel (the sums stay zero).
constexpr std::size_t kRamBytes = std::size_t{256} << 20;

template <typename Element, typename Pass>
double readRate(Pass pass, const Element* buffer, std::int32_t pairs, double seconds) {
    alignas(64) Element cell[64 / sizeof(Element)] = {};
    const double start = now();
    double elapsed = 0.0;
    long calls = 0;
    do {
        for (Element& lane : cell) lane = 0;
        pass(buffer, pairs, 1, cell);
        ++calls;
        elapsed = now() - start;
    } while (elapsed < seconds);
    return calls / elapsed;
}

template <typename Element, typename Counted, typename Uncounted>
void compareReads(const char* form, int vectorBytes, Counted counted, Uncounted uncounted,
                  double seconds) {
    static std::vector<double> storage(kRamBytes / sizeof(double) + 8, 1.0);
    auto* buffer = reinterpret_cast<Element*>(
        (reinterpret_cast<std::uintptr_t>(storage.data()) + 63) & ~std::uintptr_t{63});
    const auto pairs = static_cast<std::int32_t>(kRamBytes / (16 * vectorBytes));
    double countedRate = 0.0, uncountedRate = 0.0;
    for (int round = 0; round < kRounds; ++round) {
        countedRate += readRate(counted, buffer, pairs, seconds / (2 * kRounds));
        uncountedRate += readRate(uncounted, buffer, pairs, seconds / (2 * kRounds));
    }
    std::printf("%-8s RAM    new / old loop %.3f\n", form, countedRate / uncountedRate);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    if (!(seconds > 0.0)) return 2;
    setpriority(PRIO_PROCESS, 0, -20);  // as the program's ticks, where permitted
    const bool avx = __builtin_cpu_supports("avx"), avx512 = __builtin_cpu_supports("avx512f");
    compare<float>("SSE", 4, runComputeLoopSse, uncountedComputeLoopSse, seconds);
    compare<double>("SSE2", 2, runComputeLoopSse2, uncountedComputeLoopSse2, seconds);
    if (avx) {
        compare<float>("AVX", 8, runComputeLoopAvx, uncountedComputeLoopAvx, seconds);
        compare<double>("AVXD", 4, runComputeLoopAvxDouble, uncountedComputeLoopAvxDouble, seconds);
    }
    if (avx512) {
        compare<float>("AVX512", 16, runComputeLoopAvx512, uncountedComputeLoopAvx512, seconds);
        compare<double>("AVX512D", 8, runComputeLoopAvx512Double, uncountedComputeLoopAvx512Double,
                        seconds);
    }
    compareChunks<float>("SSE", 4, runChunkLoopSse, uncountedChunkLoopSse, seconds);
    compareChunks<double>("SSE2", 2, runChunkLoopSse2, uncountedChunkLoopSse2, seconds);
    if (avx) {
        compareChunks<float>("AVX", 8, runChunkLoopAvx, uncountedChunkLoopAvx, seconds);
        compareChunks<double>("AVXD", 4, runChunkLoopAvxDouble, uncountedChunkLoopAvxDouble,
                              seconds);
    }
    if (avx512) {
        compareChunks<float>("AVX512", 16, runChunkLoopAvx512, uncountedChunkLoopAvx512, seconds);
        compareChunks<double>("AVX512D", 8, runChunkLoopAvx512Double,
                              uncountedChunkLoopAvx512Double, seconds);
    }
    compareReads<float>("SSE", 16, readPassSse, uncountedReadPassSse, seconds);
    compareReads<double>("SSE2", 16, readPassSse2, uncountedReadPassSse2, seconds);
    if (avx) {
        compareReads<float>("AVX", 32, readPassAvx, uncountedReadPassAvx, seconds);
        compareReads<double>("AVXD", 32, readPassAvxDouble, uncountedReadPassAvxDouble, seconds);
    }
    if (avx512) {
        compareReads<float>("AVX512", 64, readPassAvx512, uncountedReadPassAvx512, seconds);
        compareReads<double>("AVX512D", 64, readPassAvx512Double, uncountedReadPassAvx512Double,
                             seconds);
    }
    return 0;
}
