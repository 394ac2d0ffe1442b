// The compute kernels' inner loop alone: one staged group, the same machine
// code, called over and over for the given seconds at the priority the
// program uses for its ticks. Prints MFLOP/s.
//
//   bare_compute_loop sse|sse2|avx|avxd|avx512|avx512d seconds
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/compute_loops.h"

namespace {

constexpr int kPassesPerCall = 25600;  // what one group gets at repeatCount 1024

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

template <typename Element, int Lanes, typename Loop>
double measure(Loop loop, double seconds) {
    alignas(64) Element area[5 * Lanes];
    for (int k = 0; k < Lanes; ++k) {
        const Element x = static_cast<Element>(1.25 + k);
        area[k] = x;
        area[Lanes + k] = static_cast<Element>(0.6) / x;
        area[2 * Lanes + k] = static_cast<Element>(0.5) * x;
        area[3 * Lanes + k] = static_cast<Element>(-0.7) * x;
        area[4 * Lanes + k] = static_cast<Element>(1.4) * x;
    }
    const double start = now();
    double elapsed = 0.0;
    long calls = 0;
    do {
        loop(area, kPassesPerCall);
        ++calls;
        elapsed = now() - start;
    } while (elapsed < seconds);
    return calls * static_cast<double>(kPassesPerCall) * 32 * Lanes / elapsed / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const double seconds = std::atof(argv[2]);
    setpriority(PRIO_PROCESS, 0, -20);  // as the program's ticks, where permitted
    const char* form = argv[1];
    double rate;
    if (std::strcmp(form, "sse2") == 0)
        rate = measure<double, 2>(runComputeLoopSse2, seconds);
    else if (std::strcmp(form, "avx") == 0)
        rate = measure<float, 8>(runComputeLoopAvx, seconds);
    else if (std::strcmp(form, "avxd") == 0)
        rate = measure<double, 4>(runComputeLoopAvxDouble, seconds);
    else if (std::strcmp(form, "avx512") == 0)
        rate = measure<float, 16>(runComputeLoopAvx512, seconds);
    else if (std::strcmp(form, "avx512d") == 0)
        rate = measure<double, 8>(runComputeLoopAvx512Double, seconds);
    else
        rate = measure<float, 4>(runComputeLoopSse, seconds);
    std::printf("%.0f\n", rate);
    return 0;
}
