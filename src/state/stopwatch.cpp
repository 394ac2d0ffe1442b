#include "../platform/platform.h"
#include "../platform/x87_rounding.h"
#include "run_state.h"

void restartStopwatch() {
    runState.stopwatchStart = platform::readCounter();
}

// The frequency is asked for on every reading, so a counter whose rate is
// only known to the system is always converted with its current value.
double stopwatchReading() {
    std::int64_t now = platform::readCounter();
    double frequency = static_cast<double>(platform::counterFrequency());
    return divideRoundedOnce(static_cast<double>(now - runState.stopwatchStart), frequency);
}

void readStopwatch() {
    runState.elapsedSeconds = stopwatchReading();
}

void markWorkersStart() {
    runState.workerStart = stopwatchReading();
}

void leaveOutOfStopwatch(std::int64_t counts) {
    runState.stopwatchStart += counts;
}
