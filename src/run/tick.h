#pragma once

#include "../state/worker_state.h"

// One measurement tick: the kernel of the run called at raised priority
// until about one more second has passed, the RAM run's first two calls
// reported, error ticks counted, the stop rules applied and the result line
// written every 60 seconds and at the end. Always returns 1.
int runTick();

// A worker's part of a tick, on its own thread at raised priority: from the
// start barrier, calls until its stopwatch reading reaches the barrier's
// opening plus runState.workerSpan or a call counts more than 3 failures,
// keeping the last reading.
void runWorkerTick(WorkerState& worker);
// A worker's part of one of the first two RAM calls: the call alone, from
// the start barrier, at raised priority.
void runWorkerRamRound(WorkerState& worker);
