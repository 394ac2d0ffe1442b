// The workers' protocol, the one path of every run. The main thread sets a
// task and releases the workers; each does its part on its own record and
// parks; the main thread goes on once the last has parked and reads their
// records. A timed task starts at a barrier at which every worker stands,
// opened once by the last to arrive.
//
// A run without P has one worker, the main thread itself: it does the task
// at once, no thread is created, and its stopwatch runs on as it always
// has: the calibrating call's opening restarts it, a RAM round is timed
// from its last restart (the main thread restarts it after each round),
// and the ticks run on it to the deadline in runState.tickDeadline. With
// threads every span runs from the barrier's opening (runState.workerStart),
// a tick's for runState.workerSpan.
#pragma once

#include "../state/run_state.h"

// Whether the main thread is the only worker (no P).
bool mainThreadIsTheWorker();

// Sets the task and has every worker do it; returns once all have parked.
void releaseWorkers(WorkerTask task);
// What worker `index` does when released: its part of the task, on its
// own record (CheckProcessor excepted: the caller's).
void doWorkerTask(int index);

// The latest reading a worker kept, at least the barrier's opening.
double latestWorkerReading();
// The repetitions for calls whose first took `seconds`: about a second of
// work on the main thread alone, about 1/256 s with threads.
int workerRepeatCount(double seconds);
// Whether a tick's calls are followed by a measurement of the running
// clock (the peak forms; the chase where it measures its clock).
bool measuresRunningClock();
// The next step of the worker's RAM write / read cycle.
void advanceRamPhase(WorkerState& worker);
// How many RAM calls make one write / read cycle for calls whose read-only
// pass took `seconds`: 6 on the main thread alone, whose calls last about a
// second; with threads' shorter calls as many more as they are shorter, so
// that a write comes after as many read passes as without threads and the
// two measure the same mix.
int ramCallsPerWrite(double seconds);
