// The checks of the latency scope's chase, after every call: against the
// model of the cycle (model/chase_model.h) that the buffer was linked by.
#pragma once

#include "../kernels/chase_loop.h"
#include "../state/worker_state.h"

// The checks of a call that ran `result`: the loop's count of loads equals
// repeatCount laps of the cycle, the chase stands on line 0 again, and the
// check value is the model's. Right: the loads are counted. Wrong: as a
// call whose loop did not do the work it counts (failCallForUncountedWork:
// one flushed "ERR=1", the worker's tick ends), modelDisagreement says what
// differed, and nothing is counted. For stand-in loops as well.
void finishChaseCall(WorkerState& worker, const ChaseResult& result);

// Passes of the unrolled loop in a call of `repeatCount` laps.
std::uintptr_t chasePasses(const WorkerState& worker);
