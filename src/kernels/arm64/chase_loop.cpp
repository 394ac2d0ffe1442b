// The pointer chase on the general registers: ldr of the address the load
// before returned, the check value h <- 3h + p beside the chain (an add
// with a shifted operand, then an add) and the count of loads.
#include "../chase_loop.h"

// clang-format off
#define CHASE_STEP                                                            \
    "ldr %[p], [%[p]]\n\t"                                                    \
    "add %[h], %[h], %[h], lsl #1\n\t"                                        \
    "add %[h], %[h], %[p]\n\t"

__attribute__((noinline))
ChaseResult chaseLines(const void* start, std::uintptr_t passes) {
    std::uintptr_t p = reinterpret_cast<std::uintptr_t>(start);
    std::uintptr_t h = 0;
    std::uintptr_t loads = 0;
    asm volatile(".p2align 4\n"
                 "1:\n\t"
                 CHASE_STEP CHASE_STEP CHASE_STEP CHASE_STEP
                 CHASE_STEP CHASE_STEP CHASE_STEP CHASE_STEP
                 "add %[loads], %[loads], #8\n\t"
                 "subs %[passes], %[passes], #1\n\t"
                 "b.ne 1b\n\t"
                 : [p] "+&r"(p), [h] "+&r"(h), [loads] "+&r"(loads), [passes] "+&r"(passes)
                 :
                 : "memory", "cc");
    return {p, h, loads};
}
// clang-format on
