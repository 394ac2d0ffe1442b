// The first call of a worker held against the model of its arithmetic
// (model/arithmetic_model.h), before anything is measured: the results of
// the first calibration call in CPU and CACHE scope, and of one more call of
// a single pass (before any lane's chain has forgotten its start value), the
// whole buffer after the first write in RAM scope. 3DNow! keeps its self-checks alone: the
// only 3DNow! unit here is an emulator's, and a bit-exact model that passed
// there could still fail on a real one.
#pragma once

#include "../state/worker_state.h"

// True when the worker's output agrees with the model bit for bit, or the
// kind is not checked. Otherwise the worker's record holds one flushed
// "ERR=1" line for the thread that writes the report, and
// modelDisagreement says which form, scope and element parted from the model.
bool checkFirstCallAgainstModel(WorkerState& worker);
