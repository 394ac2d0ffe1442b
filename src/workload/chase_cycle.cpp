#include "chase_cycle.h"

#include "../model/chase_model.h"
#include "../platform/platform.h"
#include "operand_tables.h"

namespace {

// 30 bits from two draws of 15.
std::uint32_t drawThirtyBits(std::uint32_t* state) {
    const std::uint32_t high = static_cast<std::uint32_t>(nextRandom(state));
    return high << 15 | static_cast<std::uint32_t>(nextRandom(state));
}

// 0 .. below - 1 from 30 random bits: the high part of their product with
// `below`, so no value is favoured by more than one draw in 2^30 / below.
std::uint32_t drawBelow(std::uint32_t* state, std::uint32_t below) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(drawThirtyBits(state)) * below) >>
                                      30);
}

}  // namespace

void chaseOrder(std::uint32_t* next, std::uint32_t lines) {
    for (std::uint32_t k = 0; k < lines; ++k) next[k] = k;
    std::uint32_t state = kChaseSeed;
    // Sattolo: each line swaps with one strictly before it, which leaves a
    // single cycle through every line.
    for (std::uint32_t k = lines - 1; k > 0; --k) {
        const std::uint32_t j = drawBelow(&state, k);
        const std::uint32_t kept = next[k];
        next[k] = next[j];
        next[j] = kept;
    }
}

bool linkChaseCycle(WorkerState& worker, std::size_t bytes) {
    const std::uint32_t lines = static_cast<std::uint32_t>(bytes / kChaseLineBytes);
    std::uint32_t* next =
        static_cast<std::uint32_t*>(platform::allocateAligned(lines * sizeof(std::uint32_t)));
    if (!next) return false;
    chaseOrder(next, lines);
    char* base = reinterpret_cast<char*>(worker.workFloats);
    for (std::uint32_t k = 0; k < lines; ++k)
        *reinterpret_cast<std::uintptr_t*>(base + k * kChaseLineBytes) =
            reinterpret_cast<std::uintptr_t>(base + next[k] * kChaseLineBytes);
    const ChaseLapModel model = modelOfLap(next, lines, reinterpret_cast<std::uintptr_t>(base));
    platform::freeAligned(next);
    worker.chaseLines = lines;
    worker.chaseLapFactor = model.lap.factor;
    worker.chaseLapSum = model.lap.sum;
    return true;
}
