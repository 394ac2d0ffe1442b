// The running clock of one worker (or of the main thread without P): what
// the core it runs on actually clocks at while it works, turbo, throttling
// and a virtual machine's stolen time included.
//
// How to use it: call measureRunningClock on the thread whose clock is
// wanted, with that thread's record, after its calls of a tick and before
// it parks (without P: on the main thread after the tick's last call). It
// takes about 4 ms and adds one reading to the record. Keep it out of the
// time the figure divides by: with P, call it after the worker's last
// reading of the tick (the tick's span ends there); without P, pass the
// counts it returns to leaveOutOfStopwatch. After the final figure,
// runningClockMegahertz gives the mean over every worker and tick.
#pragma once

#include <cstdint>

#include "../state/worker_state.h"

// The chain: 2^21 additions, about a millisecond between 1 and 4 GHz.
constexpr std::int32_t kClockChainIterations = 16384;
constexpr int kClockChainRepeats = 4;

// Times the chain kClockChainRepeats times with the stopwatch's counter,
// keeps the fastest, and adds additions / fastest seconds / 10^6 to the
// worker's readings. Returns the counter counts the measurement took.
std::int64_t measureRunningClock(WorkerState& worker);

// The mean of all readings of all workers in MHz; 0 without any.
double runningClockMegahertz();
