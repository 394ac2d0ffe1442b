// The latency scope's buffer: its 64-byte lines linked into one random
// cycle that visits every line once, the same order on every run and
// platform (the program's own generator and reduction). Each line's first
// word holds the address of the next line, a pointer of the program's
// width, so each load of the chase waits for the one before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../state/worker_state.h"

constexpr std::size_t kChaseLineBytes = 64;
constexpr std::uint32_t kChaseSeed = 28657;

// The order: next[k] is the line that follows line k, for `lines` lines;
// one cycle through all of them (Sattolo's shuffle of 0 .. lines - 1).
void chaseOrder(std::uint32_t* next, std::uint32_t lines);

// Links the worker's buffer of `bytes` (a multiple of 64, at least 4096)
// in that order and keeps the model's figures of one lap in the record.
// False when the order's own table cannot be allocated.
bool linkChaseCycle(WorkerState& worker, std::size_t bytes);
