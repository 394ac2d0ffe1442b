// The latency scope's inner loop, apart from its figures and checks, so
// that a bare copy can be timed beside the program.
#pragma once

#include <cstdint>

// Loads per pass of the unrolled loop.
constexpr std::uintptr_t kChaseLoadsPerPass = 8;

struct ChaseResult {
    std::uintptr_t end;    // the address the last load returned
    std::uintptr_t check;  // h, folded from every address loaded
    std::uintptr_t loads;  // the loop's own count of its loads
};

// `passes` times eight dependent loads p = *p from `start`, each address
// also folded into h <- 3h + p beside the chain. At least one pass.
ChaseResult chaseLines(const void* start, std::uintptr_t passes);
