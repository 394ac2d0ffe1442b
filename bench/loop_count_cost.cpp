// What each loop's own count costs: the program's compute loop (which
// counts its passes) and a copy of the loop as it was before the count
// (uncounted_loops.h), timed side by side in alternating rounds on one
// staged group. Prints, per form this processor runs, new loop / old loop
// (target at least 0.99 on a quiet machine). CPU scope only so far.
//
//   loop_count_cost [seconds per form, default 4]
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "kernels/compute_loops.h"
#include "uncounted_loops.h"

namespace {

constexpr int kPassesPerCall = 25600;  // what one group gets at repeatCount 1024
constexpr int kRounds = 8;

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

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

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    if (!(seconds > 0.0)) return 2;
    setpriority(PRIO_PROCESS, 0, -20);  // as the program's ticks, where permitted
    compare<float>("SSE", 4, runComputeLoopSse, uncountedComputeLoopSse, seconds);
    compare<double>("SSE2", 2, runComputeLoopSse2, uncountedComputeLoopSse2, seconds);
    if (__builtin_cpu_supports("avx")) {
        compare<float>("AVX", 8, runComputeLoopAvx, uncountedComputeLoopAvx, seconds);
        compare<double>("AVXD", 4, runComputeLoopAvxDouble, uncountedComputeLoopAvxDouble, seconds);
    }
    if (__builtin_cpu_supports("avx512f")) {
        compare<float>("AVX512", 16, runComputeLoopAvx512, uncountedComputeLoopAvx512, seconds);
        compare<double>("AVX512D", 8, runComputeLoopAvx512Double, uncountedComputeLoopAvx512Double,
                        seconds);
    }
    return 0;
}
