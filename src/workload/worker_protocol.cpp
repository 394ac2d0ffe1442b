#include "worker_protocol.h"

#include "../kernels/kernel_table.h"
#include "../platform/platform.h"
#include "../platform/x87_rounding.h"
#include "../report/report_lines.h"
#include "model_check.h"
#include "running_clock.h"
#include "start_phase.h"

namespace {

constexpr int kLastRamPhase = 7;
constexpr int kFirstRepeatingRamPhase = 2;

// The opening of a timed call: with threads the reading at the barrier;
// on the main thread alone the stopwatch restarts there, as it always has.
void openTimedCall() {
    if (!mainThreadIsTheWorker()) return markWorkersStart();
    restartStopwatch();
    runState.workerStart = 0.0;
}

// The opening of a RAM round or a tick: with threads the reading at the
// barrier; on the main thread alone nothing is read, since the stopwatch
// runs on from its last restart (a round's zero) through the ticks.
void openSpan() {
    if (!mainThreadIsTheWorker()) return markWorkersStart();
    runState.workerStart = 0.0;
}

// On the main thread a call's "ERR=1" lines reach the report right after
// it, as the report's writer makes them; workers' wait for their parking.
void callKernelOnWorker(WorkerState& worker) {
    callKernelFor(worker);
    if (mainThreadIsTheWorker()) writePendingErrorLines(worker);
}

// A call of the current count from the barrier's opening; its result held
// against the model.
void timeFirstCall(WorkerState& worker) {
    platform::meetAtStartBarrier(openTimedCall);
    callKernelOnWorker(worker);
    worker.callSeconds = addRoundedOnce(stopwatchReading(), -runState.workerStart);
    checkFirstCallAgainstModel(worker);
}

void makeReferenceCall(WorkerState& worker) {
    callKernelOnWorker(worker);
    captureReferences(worker);
}

// One of the first two RAM calls: the call alone, from the barrier, at
// raised priority; the first write held against the model after it.
void runRamRound(WorkerState& worker) {
    const platform::SavedPriority saved = platform::raiseThreadPriority();
    platform::meetAtStartBarrier(openSpan);
    callKernelOnWorker(worker);
    worker.lastReading = stopwatchReading();
    const bool firstWrite = worker.ramPhase == 0;
    advanceRamPhase(worker);
    platform::restoreThreadPriority(saved);
    if (firstWrite) checkFirstCallAgainstModel(worker);
}

// A tick's calls, at raised priority: until the reading reaches the
// deadline or a call counts more than 3 failures, keeping the last
// reading. The running clock is measured after it, outside the tick's
// time; beside the chase only the chaser's clock counts.
void runTickCalls(WorkerState& worker) {
    const RunState& s = runState;
    const platform::SavedPriority saved = platform::raiseThreadPriority();
    platform::meetAtStartBarrier(openSpan);
    const double deadline =
        mainThreadIsTheWorker() ? s.tickDeadline : addRoundedOnce(s.workerStart, s.workerSpan);
    for (;;) {
        callKernelOnWorker(worker);
        if (isRamScope(s.testKind)) advanceRamPhase(worker);
        worker.lastReading = stopwatchReading();
        if (worker.lastReading >= deadline || worker.errorCount > kFailuresThatEndATick) break;
    }
    if (measuresRunningClock() && !worker.latencyReader) {
        const std::int64_t counts = measureRunningClock(worker);
        if (mainThreadIsTheWorker()) leaveOutOfStopwatch(counts);
    }
    platform::restoreThreadPriority(saved);
}

}  // namespace

bool mainThreadIsTheWorker() {
    return runState.workerThreads == 0;
}

void releaseWorkers(WorkerTask task) {
    runState.workerTask = task;
    if (mainThreadIsTheWorker())
        doWorkerTask(0);
    else
        platform::runWorkers();
}

void doWorkerTask(int index) {
    RunState& s = runState;
    if (s.workerTask == WorkerTask::Prepare) {
        prepareWorker(index);
        return;
    }
    WorkerState& worker = *s.workers[index];
    switch (s.workerTask) {
        case WorkerTask::TimeFirstCall:
            timeFirstCall(worker);
            break;
        case WorkerTask::CaptureReferences:
            makeReferenceCall(worker);
            break;
        case WorkerTask::RamRound:
            runRamRound(worker);
            break;
        case WorkerTask::Tick:
            runTickCalls(worker);
            break;
        default:
            break;
    }
}

double latestWorkerReading() {
    const RunState& s = runState;
    double latest = s.workerStart;
    for (int n = 0; n < s.workerCount; ++n)
        if (s.workers[n]->lastReading > latest) latest = s.workers[n]->lastReading;
    return latest;
}

int workerRepeatCount(double seconds) {
    return mainThreadIsTheWorker() ? calibratedRepeatCount(seconds)
                                   : calibratedWorkerRepeatCount(seconds);
}

bool measuresRunningClock() {
    const TestKind kind = runState.testKind;
    return isPeakForm(kernelRow(kind)->instructionSet) ||
           (isLatencyScope(kind) && runState.latencyMeasuresClock);
}

// Phases 0 and 1 once, then 2 to 7 over and over, the write phase 7 after
// ramCallsPerWrite - 1 read-only calls: phase 6 stays until they are made.
void advanceRamPhase(WorkerState& worker) {
    const std::int32_t phase = worker.ramPhase;
    if (phase == kLastRamPhase) {
        worker.ramPhase = kFirstRepeatingRamPhase;
        worker.ramReadCalls = 0;
        return;
    }
    if (phase >= kFirstRepeatingRamPhase) ++worker.ramReadCalls;
    if (phase == kLastRamPhase - 1 && worker.ramReadCalls < worker.ramCallsPerWrite - 1) return;
    worker.ramPhase = phase + 1;
}

int ramCallsPerWrite(double seconds) {
    constexpr int kCallsPerWriteOfLongCalls = 6;
    if (mainThreadIsTheWorker()) return kCallsPerWriteOfLongCalls;
    const double ratio =
        divideRoundedOnce(calibratedRepeatCount(seconds), calibratedWorkerRepeatCount(seconds));
    const int calls = static_cast<int>(multiplyRoundedOnce(kCallsPerWriteOfLongCalls, ratio) + 0.5);
    return calls < kCallsPerWriteOfLongCalls ? kCallsPerWriteOfLongCalls : calls;
}
