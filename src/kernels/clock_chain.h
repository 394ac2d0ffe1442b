// A dependent chain of register-to-register integer additions: each waits
// for the one before, and every core that runs the peak forms adds in one
// cycle (not the Pentium 4, whose adds take half of one), so the chain's
// time is its length in cycles. No immediates, no memory: nothing but the
// adder's latency in the way.
#pragma once

#include <cstdint>

constexpr std::int32_t kAddsPerChainIteration = 128;

// iterations x kAddsPerChainIteration additions in one chain.
void runAddChain(std::int32_t iterations);
