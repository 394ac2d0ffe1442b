// The first call of a run held against the model of its arithmetic
// (model/arithmetic_model.h), before anything is measured: the results of
// the first calibration call in CPU and CACHE scope, the whole buffer after
// the first write in RAM scope. 3DNow! keeps its self-checks alone: the
// only 3DNow! unit here is an emulator's, and a bit-exact model that passed
// there could still fail on a real one.
#pragma once

#include "../run/run_state.h"

struct ModelCheckFailure {
    char reason[256] = {};
};

// True when the kind's output agrees with the model bit for bit, or the
// kind is not checked. Otherwise `failure` says which form, scope and
// element parted from the model.
bool firstCallAgreesWithModel(ModelCheckFailure* failure);
