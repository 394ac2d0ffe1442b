// The pointer chase in plain integer code that every x86 from the 486 on
// runs: mov, lea, add and dec on the eight general registers, in either
// mode. Only the load depends on the load before it; the check value and
// the count of loads wait on the chain, never the chain on them.
#include "../chase_loop.h"

// clang-format off
#define CHASE_STEP                                                            \
    "mov (%[p]), %[p]\n\t"                                                    \
    "lea (%[h],%[h],2), %[h]\n\t"                                             \
    "add %[p], %[h]\n\t"

__attribute__((noinline))
ChaseResult chaseLines(const void* start, std::uintptr_t passes) {
    std::uintptr_t p = reinterpret_cast<std::uintptr_t>(start);
    std::uintptr_t h = 0;
    std::uintptr_t loads = 0;
    asm volatile(".p2align 4\n"
                 "1:\n\t"
                 CHASE_STEP CHASE_STEP CHASE_STEP CHASE_STEP
                 CHASE_STEP CHASE_STEP CHASE_STEP CHASE_STEP
                 "add $8, %[loads]\n\t"
                 "dec %[passes]\n\t"
                 "jnz 1b\n\t"
                 : [p] "+&R"(p), [h] "+&R"(h), [loads] "+&R"(loads), [passes] "+&R"(passes)
                 :
                 : "memory", "cc");
    return {p, h, loads};
}
// clang-format on
