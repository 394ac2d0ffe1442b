// The model of the latency scope's pointer chase, in plain integer
// arithmetic: what the check value and the end of a chase must be after a
// given number of laps of the cycle, from the order of the lines alone.
//
// The chase starts at line 0 with h = 0; each load takes it to the next
// line and folds that line's address into h as h <- 3h + address, with the
// wrap-around of the program's pointer width. After one lap (one load per
// line) it stands on line 0 again, and h has become factor x h + sum: the
// model walks the order once for these two numbers and composes them for
// any number of laps, so that it never reads the chased buffer.
#pragma once

#include <cstdint>

struct ChaseLap {
    std::uintptr_t factor;  // 3^lines
    std::uintptr_t sum;     // h after one lap from h = 0
};

// One lap of the cycle `next` (line k links to line next[k]) over `lines`
// lines of 64 bytes from `base`. `complete` is false when the walk from
// line 0 does not come back to it after exactly `lines` loads.
struct ChaseLapModel {
    ChaseLap lap;
    bool complete;
};
ChaseLapModel modelOfLap(const std::uint32_t* next, std::uint32_t lines, std::uintptr_t base);

// h after `laps` laps from h = 0.
std::uintptr_t checkValueAfterLaps(const ChaseLap& lap, std::uint32_t laps);

// The order's own digest: one lap folded as the chase folds it, with line
// numbers for addresses, in 32 bits on every pointer width.
std::uint32_t chaseOrderDigest(const std::uint32_t* next, std::uint32_t lines);
