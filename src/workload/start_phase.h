#pragma once

// The start phase: opens the report and writes its header, prepares the work
// buffer, calibrates repeatCount, captures the references and resets the
// tick state. Returns 0 after a failure, having called shutdown itself.
int startMeasurement();

// The calibrated repetition count for a first call that took `seconds`:
// about one second of work, at most 1024 repetitions, at least one.
int calibratedRepeatCount(double seconds);
