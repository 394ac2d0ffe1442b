// The cache kernels' inner loop alone: the program's own chunk loop over a
// buffer of the same size and
// chunk layout, calibrated and repeated as the program does it, at the
// priority of the program's ticks. No result checks. Prints MFLOP/s.
//
//   cache_bare_loop sse|sse2|avx|avxd|avx512|avx512d kilobytes seconds
//   cache_bare_loop neon|neond|sve|sved kilobytes seconds              (ARM64)
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/cache_loops.h"
#include "monotonic_seconds.h"
#include "vector_bytes.h"

namespace {

// The operand windows wrap within these 1024 elements, so the window width has to divide this
// number.
constexpr int kOperands = 1024;

template <typename Element, typename Loop>
double measure(Loop loop, int lanes, long kilobytes, double seconds) {
    // Eight vectors make a window and four windows a chunk: with 8 lanes that is 64 and 256
    // elements.
    const int kWidth = 8 * lanes;
    const int kChunk = 4 * kWidth;
    // Both loops over the buffer step by whole chunks, so this count must be a multiple of kChunk.
    const long elements = kilobytes * 1024 / static_cast<long>(sizeof(Element));
    Element* work = static_cast<Element*>(std::aligned_alloc(64, kilobytes * 1024));
    alignas(64) static Element operands[kOperands];
    alignas(64) static Element results[kOperands];
    for (int j = 0; j < kOperands; ++j) operands[j] = static_cast<Element>(1.0 + j / 1024.0);
    // The four quarters undo each other: multiplying x by the first two and adding the last two
    // gives 0.6, 0.3x, -0.4x and x again. Values therefore stay bounded however many passes run.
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
            // Wraps exactly as the fill above does, so each chunk meets the operands its constants
            // were derived from: at width 64, window 960 is followed by 0.
            window = window + kWidth > kOperands - 1 ? 0 : window + kWidth;
        }
    };
    double begin = now();
    walk(1024);
    const double first = now() - begin;
    // Aims at about one second a call: a first walk of 0.004 s gives 250 repeats, or 256000
    // passes. Below a millisecond the count is fixed at 1024, which also keeps the product within
    // 32 bits.
    const std::int32_t repeats = first < 0.001 ? 1024 : (1.0 / first < 1 ? 1 : 1.0 / first);
    const std::int32_t passes = repeats * 1024;
    // One full-length call runs before the clock starts and is not counted.
    walk(passes);

    setpriority(PRIO_PROCESS, 0, -20);  // as the program's ticks, where permitted
    begin = now();
    double elapsed = 0.0;
    long calls = 0;
    // The clock is read only after a whole walk, so at least one call is made and the run can
    // overshoot the requested seconds by most of a call.
    do {
        walk(passes);
        ++calls;
        elapsed = now() - begin;
    } while (elapsed < seconds);
    setpriority(PRIO_PROCESS, 0, 0);
    std::free(work);
    // Each pass uses every buffer element in one operation, so elements times passes is the
    // operation count of a call.
    return calls * static_cast<double>(passes) * elements / elapsed / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const long kilobytes = std::atol(argv[2]);
    const double seconds = std::atof(argv[3]);
    const char* form = argv[1];
    const int bytes = vectorBytesOf(form);
    // Must precede the selection below, whose last branch takes whatever name is left.
    if (bytes == 0) return 2;
    const bool doubles = isDoubleForm(form);
    const int lanes = bytes / (doubles ? 8 : 4);
    double rate;
#if defined(__aarch64__)
    const bool sve = form[0] == 's';
    if (doubles)
        rate = measure<double>(sve ? runChunkLoopSveDouble : runChunkLoopNeonDouble, lanes,
                               kilobytes, seconds);
    else
        rate = measure<float>(sve ? runChunkLoopSve : runChunkLoopNeon, lanes, kilobytes, seconds);
#else
    if (std::strcmp(form, "sse2") == 0)
        rate = measure<double>(runChunkLoopSse2, lanes, kilobytes, seconds);
    else if (std::strcmp(form, "avx") == 0)
        rate = measure<float>(runChunkLoopAvx, lanes, kilobytes, seconds);
    else if (std::strcmp(form, "avxd") == 0)
        rate = measure<double>(runChunkLoopAvxDouble, lanes, kilobytes, seconds);
    else if (std::strcmp(form, "avx512") == 0)
        rate = measure<float>(runChunkLoopAvx512, lanes, kilobytes, seconds);
    else if (std::strcmp(form, "avx512d") == 0)
        rate = measure<double>(runChunkLoopAvx512Double, lanes, kilobytes, seconds);
    else
        rate = measure<float>(runChunkLoopSse, lanes, kilobytes, seconds);
#endif
    std::printf("%.0f\n", rate);
    return 0;
}
