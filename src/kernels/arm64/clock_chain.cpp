#include "../clock_chain.h"

// The loop counter's decrement runs beside the chain, off its path.
__attribute__((noinline)) void runAddChain(std::int32_t iterations) {
    std::uint64_t sum = 0;
    const std::uint64_t one = 1;
    asm volatile(
        ".p2align 4\n"
        "1:\n\t"
        ".rept 128\n\t"
        "add %x[sum], %x[sum], %x[one]\n\t"
        ".endr\n\t"
        "subs %w[iterations], %w[iterations], #1\n\t"
        "b.ne 1b\n\t"
        : [sum] "+r"(sum), [iterations] "+r"(iterations)
        : [one] "r"(one)
        : "cc");
}
