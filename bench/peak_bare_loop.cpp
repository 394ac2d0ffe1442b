// The peak forms' compute loop alone: one staged group, the program's own
// machine code, called over and over for the given seconds at the priority
// the program uses for its ticks. Prints MFLOP/s (two operations per lane
// and fused multiply-add).
//
//   peak_bare_loop avxfma|avxfmad|avx512fma|avx512fmad seconds
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/fused_chain.h"
#include "kernels/fused_loops.h"
#include "monotonic_seconds.h"

namespace {

constexpr int kPassesPerCall = 32768;

template <typename Element, int Lanes, typename Loop>
double measure(Loop loop, double seconds) {
    alignas(64) Element area[24 * Lanes];  // the stored accumulators too
    for (int k = 0; k < Lanes; ++k) {
        const Element x = static_cast<Element>(1.25 + k);
        area[k] = x;
        area[Lanes + k] = FusedChain<Element>::kMultiplier;
        area[2 * Lanes + k] = FusedChain<Element>::kComputeFactor * x;
    }
    const double start = now();
    double elapsed = 0.0;
    long calls = 0;
    do {
        loop(area, kPassesPerCall);
        ++calls;
        elapsed = now() - start;
    } while (elapsed < seconds);
    return calls * static_cast<double>(kPassesPerCall) * kFusedOperationsPerPass * 2 * Lanes /
           elapsed / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const double seconds = std::atof(argv[2]);
    setpriority(PRIO_PROCESS, 0, -20);  // as the program's ticks, where permitted
    const char* form = argv[1];
    double rate;
    if (std::strcmp(form, "avxfmad") == 0)
        rate = measure<double, 4>(runFusedComputeLoopAvxDouble, seconds);
    else if (std::strcmp(form, "avx512fma") == 0)
        rate = measure<float, 16>(runFusedComputeLoopAvx512, seconds);
    else if (std::strcmp(form, "avx512fmad") == 0)
        rate = measure<double, 8>(runFusedComputeLoopAvx512Double, seconds);
    else
        rate = measure<float, 8>(runFusedComputeLoopAvx, seconds);
    std::printf("%.0f\n", rate);
    return 0;
}
