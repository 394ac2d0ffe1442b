#include "../clock_chain.h"

// The loop counter's decrement runs beside the chain, off its path.
__attribute__((noinline)) void runAddChain(std::int32_t iterations) {
    std::uint32_t sum = 0;
    const std::uint32_t one = 1;
    asm volatile(
        ".p2align 4\n"
        "1:\n\t"
        ".rept 128\n\t"
        "add %[one], %[sum]\n\t"
        ".endr\n\t"
        "dec %[iterations]\n\t"
        "jnz 1b\n\t"
        : [sum] "+r"(sum), [iterations] "+r"(iterations)
        : [one] "r"(one)
        : "cc");
}
