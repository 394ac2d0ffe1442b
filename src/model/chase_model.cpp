/*
 * Folds one walk over the order into an affine map of h, then composes that map by repeated
 * squaring, so the work grows with the bits of the lap count.
 */
#include "chase_model.h"

namespace {

constexpr std::uintptr_t kLineBytes = 64;

// h -> factor x h + sum, then the same map again: the map of two laps.
ChaseLap twice(const ChaseLap& lap) {
    return {lap.factor * lap.factor, lap.factor * lap.sum + lap.sum};
}

// `first`, then `second`.
ChaseLap followedBy(const ChaseLap& first, const ChaseLap& second) {
    return {second.factor * first.factor, second.factor * first.sum + second.sum};
}

}  // namespace

ChaseLapModel modelOfLap(const std::uint32_t* next, std::uint32_t lines, std::uintptr_t base) {
    std::uintptr_t h = 0;
    std::uintptr_t factor = 1;
    std::uint32_t line = 0;
    bool backEarly = false;
    for (std::uint32_t load = 0; load < lines; ++load) {
        line = next[line];
        if (line == 0 && load + 1 < lines) backEarly = true;
        h = 3 * h + base + line * kLineBytes;
        factor *= 3;
    }
    return {{factor, h}, line == 0 && !backEarly};
}

std::uintptr_t checkValueAfterLaps(const ChaseLap& lap, std::uint32_t laps) {
    ChaseLap total = {1, 0};
    ChaseLap power = lap;
    for (; laps > 0; laps >>= 1) {
        // Five laps (binary 101) take the one-lap and four-lap maps; powers of one map commute, so
        // low bits may go first.
        if (laps & 1) total = followedBy(total, power);
        power = twice(power);
    }
    // From h = 0 the factor drops out.
    return total.sum;
}

std::uint32_t chaseOrderDigest(const std::uint32_t* next, std::uint32_t lines) {
    std::uint32_t digest = 0;
    std::uint32_t line = 0;
    for (std::uint32_t load = 0; load < lines; ++load) {
        line = next[line];
        digest = 3 * digest + line;
    }
    return digest;
}
