#include "run_state.h"

#include "../platform/platform.h"

RunState runState;

void resetRunState() {
    runState = RunState{};
}

// Clearing the pointers and the flag lets a second call, after a failed
// start phase, find nothing left to free.
void shutdown() {
    RunState& s = runState;
    if (s.buffersAllocated) {
        platform::freeAligned(s.floatOperands);
        platform::freeAligned(s.doubleOperands);
        s.floatOperands = nullptr;
        s.doubleOperands = nullptr;
        for (WorkerState*& worker : s.workers) {
            freeWorkerState(worker);
            worker = nullptr;
        }
        s.buffersAllocated = 0;
    }
    s.quitRequested = 1;
}
