// The compute kernels' inner loop alone: one staged group, the same machine
// code, called over and over for the given seconds at the priority the
// program uses for its ticks. Prints MFLOP/s.
//
//   bare_compute_loop sse|sse2|avx|avxd|avx512|avx512d seconds
//   bare_compute_loop neon|neond|sve|sved seconds              (ARM64)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/compute_loops.h"
#include "monotonic_seconds.h"
#include "vector_bytes.h"

namespace {

constexpr int kPassesPerCall = 25600;  // what one group gets at repeatCount 1024

template <typename Element, typename Loop>
double measure(Loop loop, int lanes, double seconds) {
    alignas(64) static Element area[5 * kLongestVectorBytes / sizeof(Element)];
    for (int k = 0; k < lanes; ++k) {
        const Element x = static_cast<Element>(1.25 + k);
        area[k] = x;
        area[lanes + k] = static_cast<Element>(0.6) / x;
        area[2 * lanes + k] = static_cast<Element>(0.5) * x;
        area[3 * lanes + k] = static_cast<Element>(-0.7) * x;
        area[4 * lanes + k] = static_cast<Element>(1.4) * x;
    }
    const double start = now();
    double elapsed = 0.0;
    long calls = 0;
    do {
        loop(area, kPassesPerCall);
        ++calls;
        elapsed = now() - start;
    } while (elapsed < seconds);
    return calls * static_cast<double>(kPassesPerCall) * 32 * lanes / elapsed / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const double seconds = std::atof(argv[2]);
    setpriority(PRIO_PROCESS, 0, -20);  // as the program's ticks, where permitted
    const char* form = argv[1];
    const int bytes = vectorBytesOf(form);
    if (bytes == 0) return 2;
    const bool doubles = isDoubleForm(form);
    const int lanes = bytes / (doubles ? 8 : 4);
    double rate;
#if defined(__aarch64__)
    const bool sve = form[0] == 's';
    if (doubles)
        rate = measure<double>(sve ? runComputeLoopSveDouble : runComputeLoopNeonDouble, lanes,
                               seconds);
    else
        rate = measure<float>(sve ? runComputeLoopSve : runComputeLoopNeon, lanes, seconds);
#else
    if (std::strcmp(form, "sse2") == 0)
        rate = measure<double>(runComputeLoopSse2, lanes, seconds);
    else if (std::strcmp(form, "avx") == 0)
        rate = measure<float>(runComputeLoopAvx, lanes, seconds);
    else if (std::strcmp(form, "avxd") == 0)
        rate = measure<double>(runComputeLoopAvxDouble, lanes, seconds);
    else if (std::strcmp(form, "avx512") == 0)
        rate = measure<float>(runComputeLoopAvx512, lanes, seconds);
    else if (std::strcmp(form, "avx512d") == 0)
        rate = measure<double>(runComputeLoopAvx512Double, lanes, seconds);
    else
        rate = measure<float>(runComputeLoopSse, lanes, seconds);
#endif
    std::printf("%.0f\n", rate);
    return 0;
}
