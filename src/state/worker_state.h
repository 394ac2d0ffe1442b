// The record of one worker: everything a kernel call reads and writes that
// belongs to the thread making it. A kernel is handed its worker's record
// and takes nothing else of its own from the run's record; what all workers
// share (the operand tables, the test kind, the block count) stays there,
// read only while workers run.
//
// A run without workers has exactly one record, runState.workers[0], used by
// the main thread. With workers, record n belongs to worker n from the
// release of a tick until it parks; the main thread reads and writes it only
// while every worker is parked.
#pragma once

#include <cstdint>

#include "../platform/platform.h"

constexpr int kTableEntries = 1024;
// A call with more failures than this ends its worker's tick.
constexpr int kFailuresThatEndATick = 3;

struct WorkerState {
    // Tables: the results a call leaves and the references a timed call
    // must reproduce. Heap blocks aligned to platform::kBufferAlignment.
    float* floatResults = nullptr;
    double* doubleResults = nullptr;
    alignas(platform::kBufferAlignment) float floatReference[kTableEntries] = {};
    alignas(platform::kBufferAlignment) double doubleReference[kTableEntries] = {};

    // The work buffer in the run's precision: the CPU scope's staging
    // tables, the CACHE block or the RAM buffer. Null while not allocated.
    float* workFloats = nullptr;
    double* workDoubles = nullptr;

    // Counts: the repetitions of one call (one value for all workers), the
    // work of the last call and of every call since measuring began.
    std::int32_t repeatCount = 0;
    int referencePass = 0;
    // The passes of the last CPU or CACHE call; when shortCallPasses is not
    // 0, the next such call runs that many instead of its repeat count's
    // (the model check's short call).
    std::int32_t callPasses = 0;
    std::int32_t shortCallPasses = 0;
    double callMflop = 0.0;
    double totalMflop = 0.0;
    double callMegabytes = 0.0;
    double totalMegabytes = 0.0;
    // Where the next RAM call stands in the write / read cycle of its buffer.
    // After the first two calls a write comes once in ramCallsPerWrite
    // calls (6 unless shorter calls ask for more, so that writes keep their
    // share of the work); ramReadCalls counts the calls since the last.
    std::int32_t ramPhase = 0;
    std::int32_t ramCallsPerWrite = 6;
    std::int32_t ramReadCalls = 0;
    std::int32_t ramOffset = 0;

    // The latency scope. The chaser's buffer is one cycle of chaseLines
    // 64-byte lines; one lap of it takes the check value h to
    // chaseLapFactor x h + chaseLapSum (pointer-width arithmetic), as the
    // model found. Loads: those of the last call, and of every call since
    // measuring began, counted only when the call came out right.
    std::uint32_t chaseLines = 0;
    std::uintptr_t chaseLapFactor = 0;
    std::uintptr_t chaseLapSum = 0;
    double callLoads = 0.0;
    double totalLoads = 0.0;
    // A worker that reads its own buffer beside the chase (P n, workers 2
    // to n), and whether it has written that buffer yet: it writes once,
    // before the first tick, and then only reads.
    bool latencyReader = false;
    bool readerBufferWritten = false;

    // Stopwatch readings of the worker's own: the seconds its last timed
    // call took, and the reading after its last call of a round or tick.
    double callSeconds = 0.0;
    double lastReading = 0.0;

    // The running clock (workload/running_clock.h): the sum of its readings
    // in MHz and how many there are.
    double clockMegahertzSum = 0.0;
    int clockReadings = 0;

    // Errors. errorCount: the failures the last call counted (a call with
    // more than 3 ends the worker's tick). pendingErrorLines: the "ERR=1" lines
    // its failed checks ask for, not yet in the report; flushPendingErrorLines:
    // one of them is to reach the file at once. Only the thread that writes the
    // report moves them there, after the call.
    std::int32_t errorCount = 0;
    int pendingErrorLines = 0;
    bool flushPendingErrorLines = false;
    // Why the first call parted from the model of its arithmetic (form,
    // scope, element); empty while it agreed.
    char modelDisagreement[256] = {};
};

// A failed check: one "ERR=1" line, flushed at once when `flush` is set.
inline void recordErrorLine(WorkerState& worker, bool flush) {
    ++worker.pendingErrorLines;
    if (flush) worker.flushPendingErrorLines = true;
}

// A record in a heap block of its own, its result tables allocated; null
// when memory runs out (nothing is left allocated then).
WorkerState* allocateWorkerState();
// Frees the record, its result tables and its work buffer; null is ignored.
void freeWorkerState(WorkerState* worker);
// Frees the work buffer alone.
void freeWorkBuffer(WorkerState& worker);
