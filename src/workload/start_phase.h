#pragma once

#include "../state/run_state.h"

// Why the start phase could not start the measurement, for its caller to
// report: this layer only says what went wrong.
struct StartPhaseFailure {
    char reason[kReportPathBytes + 160] = {};
};

// The start phase: opens the report and writes its header, prepares the work
// buffer, calibrates repeatCount, captures the references and resets the
// tick state. Returns 0 after a failure, having called shutdown itself and
// left the reason in `failure` when one is given.
int startMeasurement(StartPhaseFailure* failure = nullptr);

// The calibrated repetition count for a first call that took `seconds`:
// about one second of work, at most 1024 repetitions, at least one.
int calibratedRepeatCount(double seconds);
// The same for workers, whose calls are kept short: about 1/256 s of work,
// at most 1024 repetitions, at least one.
int calibratedWorkerRepeatCount(double seconds);

// What a worker does first, on its own thread (workload/worker_protocol.h):
// allocates its record (when it has none) and work buffer and lays the
// buffer out, so that the memory is local to its processor.
void prepareWorker(int index);
// The reason of the first worker whose first call parted from the model,
// or null when none did.
const char* firstModelDisagreement();
// The "ERR=1" lines every worker's calls asked for, worker by worker.
void writeEveryWorkersErrorLines();

// Copies the worker's results into its references.
void captureReferences(WorkerState& worker);
// Back to no work counted, the RAM cycle at its start.
void resetWorkerCounts(WorkerState& worker);

// The report's Mode= value: empty when the command line named no
// instruction set, else the name of the kind's form.
const char* reportedModeName();
