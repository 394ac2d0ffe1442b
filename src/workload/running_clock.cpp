/*
 * Derives a clock rate from the time a chain of known additions takes. Each measurement adds to a
 * sum and a count in its worker's record; the mean reads these without locking, so no worker may
 * still be measuring.
 */
#include "running_clock.h"

#include "../kernels/clock_chain.h"
#include "../platform/platform.h"
#include "../platform/x87_rounding.h"
#include "../state/run_state.h"

std::int64_t measureRunningClock(WorkerState& worker) {
    const std::int64_t start = platform::readCounter();
    std::int64_t fastest = 0;
    std::int64_t before = start;
    for (int repeat = 0; repeat < kClockChainRepeats; ++repeat) {
        runAddChain(kClockChainIterations);
        const std::int64_t after = platform::readCounter();
        if (repeat == 0 || after - before < fastest) fastest = after - before;
        // One repeat's end is the next one's start, so before - start spans all repeats, not just
        // the fastest.
        before = after;
    }
    const double additions =
        static_cast<double>(kClockChainIterations) * static_cast<double>(kAddsPerChainIteration);
    const double seconds = divideRoundedOnce(static_cast<double>(fastest),
                                             static_cast<double>(platform::counterFrequency()));
    // A span of zero counts adds no reading. Otherwise 2^21 additions in 0.001 s give about 2097
    // MHz.
    if (seconds > 0.0) {
        worker.clockMegahertzSum =
            addRoundedOnce(worker.clockMegahertzSum, divideRoundedOnce(additions, seconds * 1e6));
        ++worker.clockReadings;
    }
    return before - start;
}

double runningClockMegahertz() {
    const RunState& s = runState;
    double sum = 0.0;
    int readings = 0;
    for (int n = 0; n < s.workerCount; ++n) {
        sum = addRoundedOnce(sum, s.workers[n]->clockMegahertzSum);
        readings += s.workers[n]->clockReadings;
    }
    return readings == 0 ? 0.0 : divideRoundedOnce(sum, readings);
}
