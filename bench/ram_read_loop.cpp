// korvantbus's RAM read pass (the program's own code) with nothing around
// it: no run state, no report, no phases. The figure the program's RO and AV lines are
// held against.
//
//   ram_read_loop sse|sse2 SIZE_KB SECONDS
//
// prints "single=<MB/s> sustained=<MB/s>": single is one pass over a buffer
// that was just written and read once (what the program's second call
// sees), sustained the rate over about SECONDS of calls whose repetition
// count is calibrated as the program does it. MB are 10^6 bytes.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernels/memory_passes.h"

namespace {

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s sse|sse2 SIZE_KB SECONDS\n", argv[0]);
        return 2;
    }
    const bool doubles = std::string(argv[1]) == "sse2";
    const std::size_t bytes = std::strtoull(argv[2], nullptr, 10) * 1024;
    const double seconds = std::strtod(argv[3], nullptr);
    void* buffer = nullptr;
    alignas(16) static double cell[2];
    if (posix_memalign(&buffer, 16, bytes) != 0) return 1;
    std::memset(buffer, 0, bytes);
    // Copies of a 128-byte window of ordinary numbers, as a write pass leaves.
    if (doubles) {
        for (std::size_t i = 0; i < bytes / 8; ++i)
            static_cast<double*>(buffer)[i] = 1.0 + static_cast<double>(i % 16);
    } else {
        for (std::size_t i = 0; i < bytes / 4; ++i)
            static_cast<float*>(buffer)[i] = 1.0f + static_cast<float>(i % 32);
    }
    const std::int32_t pairs = static_cast<std::int32_t>(bytes / 256);
    auto call = [&](std::int32_t repeats) {
        cell[0] = cell[1] = 0.0;
        if (doubles)
            readPassSse2(static_cast<const double*>(buffer), pairs, repeats, cell);
        else
            readPassSse(static_cast<const float*>(buffer), pairs, repeats,
                        reinterpret_cast<float*>(cell));
    };

    call(1);  // the read of the first call
    double start = now();
    call(1);
    const double single = now() - start;

    std::int32_t repeats = single < 0.001 ? 1024 : static_cast<std::int32_t>(1.0 / single);
    if (repeats < 1) repeats = 1;
    double megabytes = 0.0;
    start = now();
    double elapsed = 0.0;
    do {
        call(repeats);
        megabytes += repeats * (bytes / 1e6);
        elapsed = now() - start;
    } while (elapsed < seconds);
    std::printf("single=%.0f sustained=%.0f\n", bytes / 1e6 / single, megabytes / elapsed);
    if (!(cell[0] == 0.0 && cell[1] == 0.0)) std::fprintf(stderr, "nonzero sum\n");
    std::free(buffer);
    return 0;
}
