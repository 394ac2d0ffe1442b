#pragma once

#include "../state/worker_state.h"

// One measurement tick: the kernel of the run called at raised priority
// until about one more second has passed, the RAM run's first two calls
// reported, error ticks counted, the stop rules applied and the result line
// written every 60 seconds and at the end. Always returns 1.
int runTick();
