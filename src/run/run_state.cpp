#include "run_state.h"

#include "../platform/platform.h"

RunState runState;

void resetRunState() {
    runState = RunState{};
}

// Clearing the pointers and the flag lets a second call, after a failed
// start phase, find nothing left to free.
void shutdown() {
    if (runState.buffersAllocated) {
        platform::freeAligned(runState.floatOperands);
        platform::freeAligned(runState.doubleOperands);
        platform::freeAligned(runState.doubleResults);
        platform::freeAligned(runState.floatResults);
        runState.floatOperands = nullptr;
        runState.doubleOperands = nullptr;
        runState.doubleResults = nullptr;
        runState.floatResults = nullptr;
        runState.buffersAllocated = 0;
    }
    runState.quitRequested = 1;
}
