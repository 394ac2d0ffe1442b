// korvantbus's RAM read pass (the program's own code) with nothing around
// it: no run state, no report, no phases. The figure the program's RO and AV lines are
// held against.
//
//   ram_read_loop sse|sse2|avx|avxd|avx512|avx512d SIZE_KB SECONDS
//   ram_read_loop neon|neond|sve|sved SIZE_KB SECONDS              (ARM64)
//
// prints "single=<MB/s> sustained=<MB/s>": single is one pass over a buffer
// that was just written and read once (what the program's second call
// sees), sustained the rate over about SECONDS of calls whose repetition
// count is calibrated as the program does it. MB are 10^6 bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernels/memory_passes.h"
#include "monotonic_seconds.h"
#include "vector_bytes.h"

struct ReadForm {
    const char* name;
    LoopCount (*readFloats)(const float*, std::int32_t, std::int32_t, float*);
    LoopCount (*readDoubles)(const double*, std::int32_t, std::int32_t, double*);
};

const ReadForm kForms[] = {
#if defined(__aarch64__)
    {"neon", readPassNeon, nullptr},
    {"neond", nullptr, readPassNeonDouble},
    {"sve", readPassSve, nullptr},
    {"sved", nullptr, readPassSveDouble},
#else
    {"sse", readPassSse, nullptr},       {"sse2", nullptr, readPassSse2},
    {"avx", readPassAvx, nullptr},       {"avxd", nullptr, readPassAvxDouble},
    {"avx512", readPassAvx512, nullptr}, {"avx512d", nullptr, readPassAvx512Double},
#endif
};

int main(int argc, char** argv) {
    const ReadForm* form = nullptr;
    for (const ReadForm& f : kForms)
        if (argc == 4 && std::string(argv[1]) == f.name) form = &f;
    if (!form) {
        std::fprintf(stderr, "usage: %s FORM SIZE_KB SECONDS\n", argv[0]);
        return 2;
    }
    const bool doubles = isDoubleForm(form->name);
    const std::size_t windowBytes = 8 * static_cast<std::size_t>(vectorBytesOf(form->name));
    const std::size_t bytes = std::strtoull(argv[2], nullptr, 10) * 1024;
    const double seconds = std::strtod(argv[3], nullptr);
    void* buffer = nullptr;
    // The sum cell: one vector, up to SVE's 2048 bits.
    alignas(64) static double cell[kLongestVectorBytes / 8];
    if (posix_memalign(&buffer, 64, bytes) != 0) return 1;
    std::memset(buffer, 0, bytes);
    // Copies of one window of ordinary numbers, as a write pass leaves.
    const std::size_t windowElements = windowBytes / (doubles ? 8 : 4);
    if (doubles) {
        for (std::size_t i = 0; i < bytes / 8; ++i)
            static_cast<double*>(buffer)[i] = 1.0 + static_cast<double>(i % windowElements);
    } else {
        for (std::size_t i = 0; i < bytes / 4; ++i)
            static_cast<float*>(buffer)[i] = 1.0f + static_cast<float>(i % windowElements);
    }
    const std::int32_t pairs = static_cast<std::int32_t>(bytes / (2 * windowBytes));
    auto call = [&](std::int32_t repeats) {
        for (double& lane : cell) lane = 0.0;
        if (doubles)
            form->readDoubles(static_cast<const double*>(buffer), pairs, repeats, cell);
        else
            form->readFloats(static_cast<const float*>(buffer), pairs, repeats,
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
    for (double lane : cell)
        if (!(lane == 0.0)) std::fprintf(stderr, "nonzero sum\n");
    std::free(buffer);
    return 0;
}
