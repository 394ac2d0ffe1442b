// The chunked work buffer of a CACHE run, and the geometry it shares with
// the cache kernels that read it.
//
// A chunk belongs to a window of W operands, W being eight accumulators of L
// lanes. Its four quarters of W elements hold 0.6/x, 0.5x, -0.7x and 1.4x of
// the window's operands, in the order the kernels use them: multiply,
// multiply, add, add. Consecutive chunks take consecutive windows, and the
// window starts again at 0 once it has gone through the operand table.
#pragma once

#include <cstdint>

#include "../state/worker_state.h"

constexpr int kCacheAccumulators = 8;
constexpr int kCacheQuarters = 4;

// W: the operands that the eight accumulators of one chunk start from.
constexpr int cacheWindowWidth(int lanes) {
    return kCacheAccumulators * lanes;
}
// 4W elements: 512 bytes for SSE and SSE2, 256 for 3DNow!.
constexpr int cacheChunkElements(int lanes) {
    return kCacheQuarters * cacheWindowWidth(lanes);
}
// The window after the one starting at `start`: back to 0 past the table.
int nextCacheWindow(int start, int lanes);

// E: the elements of the work buffer, blockCount x 1024 truncated.
std::int32_t cacheElementCount();

// Writes the chunks of runState.testKind into the worker's work buffer.
void layOutCacheChunks(WorkerState& worker);
