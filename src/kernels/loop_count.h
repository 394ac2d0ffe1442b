// What an inner loop did, counted by the loop itself.
//
// Every inner loop (compute, cache, RAM write and read, in every form, and
// every form added later) keeps beside its own loop control a count of the
// unrolled iterations it ran: passes of the chain, window copies stored,
// window pairs read. The caller starts it at 0; the loop advances it once per
// unrolled iteration, with one add into a register of its own
// (COUNT_ITERATION), or, where no register is free, derives it from the
// pointer it already advances; and returns it when the loop ends. The chunk
// loops of the CACHE walk also add the chunk address they were handed, as the
// loop saw it, into a sum the walk compares with its block's chunk offsets
// (ChunkLoopWork).
//
// After every call, timed or not, the kernel compares these counts with the
// work it is about to add to its figure. A loop that did less (or more) than
// that fails the call (failCallForUncountedWork): the check results of a
// shortened loop can still all come out right, since its references come from
// the same loop.
#pragma once

#include <cstdint>

#include "../state/worker_state.h"

using LoopCount = std::uint32_t;

// What a chunk loop of the CACHE walk did: the passes it counted, and the
// chunk address it read through, as the loop saw it, for the walk's sum.
struct ChunkLoopWork {
    LoopCount passes;
    std::uintptr_t chunk;
};

// The window copies a write pass stored, from how far its cursor went: the
// count of a loop with no register left for one of its own.
inline LoopCount copiesStored(const void* buffer, const void* cursor, std::uintptr_t copyBytes) {
    return static_cast<LoopCount>(
        (reinterpret_cast<std::uintptr_t>(cursor) - reinterpret_cast<std::uintptr_t>(buffer)) /
        copyBytes);
}

// A call whose loops did not do the work it counts: one "ERR=1" line at once,
// and more failures than a call may have, so the worker's tick ends there and
// counts as an error tick. Its work must not reach the figure.
inline void failCallForUncountedWork(WorkerState& worker) {
    recordErrorLine(worker, true);
    if (worker.errorCount <= kFailuresThatEndATick) worker.errorCount = kFailuresThatEndATick + 1;
}
