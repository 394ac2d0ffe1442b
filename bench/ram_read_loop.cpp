// A bare copy of korvantbus's RAM read pass with nothing around it: no run
// state, no report, no phases. The figure the program's RO and AV lines are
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

namespace {

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// clang-format off
#define FROM_EIGHT_VECTORS(op, base, first)                                   \
    op " " first "*16+0*16(%[" base "]), %%xmm0\n\t"                          \
    op " " first "*16+1*16(%[" base "]), %%xmm1\n\t"                          \
    op " " first "*16+2*16(%[" base "]), %%xmm2\n\t"                          \
    op " " first "*16+3*16(%[" base "]), %%xmm3\n\t"                          \
    op " " first "*16+4*16(%[" base "]), %%xmm4\n\t"                          \
    op " " first "*16+5*16(%[" base "]), %%xmm5\n\t"                          \
    op " " first "*16+6*16(%[" base "]), %%xmm6\n\t"                          \
    op " " first "*16+7*16(%[" base "]), %%xmm7\n\t"

#define READ_PASS(move, add, sub)                                             \
    move " (%[cell]), %%xmm0\n\t"                                             \
    move " %%xmm0, %%xmm1\n\t" move " %%xmm0, %%xmm2\n\t"                     \
    move " %%xmm0, %%xmm3\n\t" move " %%xmm0, %%xmm4\n\t"                     \
    move " %%xmm0, %%xmm5\n\t" move " %%xmm0, %%xmm6\n\t"                     \
    move " %%xmm0, %%xmm7\n\t"                                                \
    ".p2align 4\n"                                                            \
    "1:\n\t"                                                                  \
    "mov %[buffer], %[cursor]\n\t"                                            \
    "mov %[pairs], %[count]\n\t"                                              \
    ".p2align 4\n"                                                            \
    "2:\n\t"                                                                  \
    FROM_EIGHT_VECTORS(add, "cursor", "0")                                    \
    FROM_EIGHT_VECTORS(sub, "cursor", "8")                                    \
    "add $16*16, %[cursor]\n\t"                                               \
    "dec %[count]\n\t"                                                        \
    "jnz 2b\n\t"                                                              \
    "dec %[repeats]\n\t"                                                      \
    "jnz 1b\n\t"                                                              \
    add " %%xmm1, %%xmm0\n\t" add " %%xmm2, %%xmm0\n\t"                       \
    add " %%xmm3, %%xmm0\n\t" add " %%xmm4, %%xmm0\n\t"                       \
    add " %%xmm5, %%xmm0\n\t" add " %%xmm6, %%xmm0\n\t"                       \
    add " %%xmm7, %%xmm0\n\t"                                                 \
    move " %%xmm0, (%[cell])\n\t"

#define READ_OPERANDS                                                         \
    : [repeats] "+&R"(repeats), [cursor] "=&R"(cursor), [count] "=&R"(count)  \
    : [buffer] "R"(buffer), [pairs] "R"(pairs), [cell] "R"(cell)              \
    : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "memory", "cc"

__attribute__((noinline, target("sse")))
void readPassSse(const void* buffer, std::int32_t pairs, std::int32_t repeats, void* cell) {
    const void* cursor;
    std::int32_t count;
    asm volatile(READ_PASS("movaps", "addps", "subps") READ_OPERANDS);
}

__attribute__((noinline, target("sse2")))
void readPassSse2(const void* buffer, std::int32_t pairs, std::int32_t repeats, void* cell) {
    const void* cursor;
    std::int32_t count;
    asm volatile(READ_PASS("movapd", "addpd", "subpd") READ_OPERANDS);
}
// clang-format on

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
    auto readPass = doubles ? readPassSse2 : readPassSse;
    const std::int32_t pairs = static_cast<std::int32_t>(bytes / 256);
    auto call = [&](std::int32_t repeats) {
        cell[0] = cell[1] = 0.0;
        readPass(buffer, pairs, repeats, cell);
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
