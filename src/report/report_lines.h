// The lines of the report, each in its one format. Numbers use the full stop
// as decimal point whatever the locale, since the program never changes the
// C locale it starts in.
#pragma once

#include "../state/worker_state.h"

// A rate converted to a 32-bit integer by truncation toward zero; values
// beyond the 32-bit range stay at its ends, and a NaN becomes 0.
int truncateToInt32(double value);

// Title, notice, empty line, "[Params]" and the mode line, then a flush.
// With workers (workerThreads above 0) the notice names their count and
// "Threads=" follows the mode line; where they run on cores of more than one
// class of speed, the notice says how many classes.
// The latency scope's notice names its own figures.
void writeHeader(const char* modeName, int workerThreads = 0, int coreClasses = 1,
                 bool latency = false);
// The only line of a report whose work buffer could not be allocated.
void writeMemoryFailure();
// "ERR=1"; the flushing form hands it to the file at once.
void writeErrorLine();
void writeErrorLineAndFlush();
// The "ERR=1" lines a worker's failed checks asked for, flushed when one of
// them asked to be; the worker then owes none.
void writePendingErrorLines(WorkerState& worker);
// "MB=" with the megabytes of the last call, not flushed.
void writeMegabytesLine(double megabytes);
// "RW=", "RO=": rates of the first two calls of a RAM run, not flushed.
void writeReadWriteRate(double megabytesPerSecond);
void writeReadOnlyRate(double megabytesPerSecond);
// "MF=" (CPU and CACHE scope) or "AV=" (RAM scope), then a flush.
void writeComputeResult(double mflopPerSecond);
void writeMemoryResult(double megabytesPerSecond);
// "NS=" with two decimals (latency scope), then a flush.
void writeLatencyResult(double nanosecondsPerLoad);
// "CYC=" with one decimal, after the final "NS=", then a flush.
void writeCyclesPerLoad(double cyclesPerLoad);
// After the final "MF=" of a peak form: "MHZ=" with the running clock
// truncated, "FPC=" with one decimal, then a flush.
void writeClockLines(int megahertz, double operationsPerCycle);
