#include "tick.h"

#include "../kernels/kernel_table.h"
#include "../platform/platform.h"
#include "../platform/x87_rounding.h"
#include "../report/report_lines.h"
#include "../state/run_state.h"
#include "../workload/kernel_call.h"
#include "../workload/model_check.h"
#include "../workload/running_clock.h"
#include "../workload/start_phase.h"

namespace {

constexpr int kErrorTicksThatEndARun = 4;
constexpr double kTickSeconds = 1.0;
constexpr double kReportIntervalSeconds = 60.0;
constexpr int kLastRamPhase = 7;
constexpr int kFirstRepeatingRamPhase = 2;

// The work of every worker since measuring began, worker by worker.
double totalWork() {
    const RunState& s = runState;
    // The latency scope's megabytes are those of the readers beside the chase.
    const bool ram = isRamScope(s.testKind) || isLatencyScope(s.testKind);
    double total = 0.0;
    for (int n = 0; n < s.workerCount; ++n) {
        const WorkerState& worker = *s.workers[n];
        total = addRoundedOnce(total, ram ? worker.totalMegabytes : worker.totalMflop);
    }
    return total;
}

}  // namespace

// Rounded to double once, as the stopwatch reading is: on an x87 build the
// quotient would otherwise be rounded to the register's 64 bits first.
double currentRate() {
    return divideRoundedOnce(totalWork(), runState.elapsedSeconds);
}

namespace {

// The chaser's time over its loads: the stopwatch's without workers, with
// them the sum of its spans from each tick's release to its last reading.
// With readers beside it their megabytes per second follow; after the final
// NS= the cycles per load at the chaser's running clock, where it is
// measured. A chase none of whose calls came out right has no figure: its
// ERR=1 lines say why.
void writeLatencyLines(bool final) {
    const RunState& s = runState;
    const double seconds = s.workerThreads == 0 ? s.elapsedSeconds : s.chaseSeconds;
    const double loads = firstWorker().totalLoads;
    if (loads > 0.0) {
        const double nanoseconds = divideRoundedOnce(seconds * 1e9, loads);
        writeLatencyResult(nanoseconds);
        const double megahertz = runningClockMegahertz();
        if (final && s.latencyMeasuresClock && megahertz > 0.0)
            writeCyclesPerLoad(
                divideRoundedOnce(multiplyRoundedOnce(nanoseconds, megahertz), 1000.0));
    }
    if (s.workerCount > 1) writeMemoryResult(currentRate());
}

void writeResultLine(bool final) {
    if (isLatencyScope(runState.testKind))
        writeLatencyLines(final);
    else if (isRamScope(runState.testKind))
        writeMemoryResult(currentRate());
    else
        writeComputeResult(currentRate());
}

// The peak forms measure each worker's running clock after its calls of
// every tick, outside the figure's time.
bool measuresRunningClock() {
    const TestKind kind = runState.testKind;
    return isPeakForm(kernelRow(kind)->instructionSet) ||
           (isLatencyScope(kind) && runState.latencyMeasuresClock);
}

// After the final figure: the mean clock, and the operations per cycle of
// one worker from the report's own MF= and MHZ= values.
void writeRunningClockLines() {
    const int megaflops = truncateToInt32(currentRate());
    const int megahertz = truncateToInt32(runningClockMegahertz());
    const double perCycle =
        megahertz > 0
            ? divideRoundedOnce(megaflops, multiplyRoundedOnce(megahertz, runState.workerCount))
            : 0.0;
    writeClockLines(megahertz, perCycle);
}

void advanceRamPhase(WorkerState& worker) {
    worker.ramPhase =
        worker.ramPhase == kLastRamPhase ? kFirstRepeatingRamPhase : worker.ramPhase + 1;
}

bool inFirstRamCalls(const WorkerState& worker) {
    return worker.ramPhase == 0 || worker.ramPhase == 1;
}

// The lines of one of the first two RAM calls: the megabytes of the call
// and its rate, read-write after the first, read-only after the second.
void writeRamCallLines(bool readOnly, double megabytes, double seconds) {
    writeMegabytesLine(megabytes);
    if (readOnly)
        writeReadOnlyRate(divideRoundedOnce(megabytes, seconds));
    else
        writeReadWriteRate(divideRoundedOnce(megabytes, seconds));
}

// A worker's buffer after the first write, held against the model's
// pattern, or (with workers) every worker's: on a difference the error
// lines are written, the reason goes to standard error and the run ends
// without a figure. False then.
bool bufferAgreesWithModel(const char* reason) {
    writeEveryWorkersErrorLines();
    if (!reason) return true;
    platform::reportFailure(reason);
    runState.checkFailedBeforeMeasuring = true;
    return false;
}

// The first call of a RAM run gives the read-write rate, the second the
// read-only rate and the count for the rest; each restarts the average. A
// rate across a stop of the process would be wrong, so none is written then.
// False when the first call's buffer parts from the model.
bool followRamPhase() {
    RunState& s = runState;
    WorkerState& worker = firstWorker();
    if (inFirstRamCalls(worker)) {
        readStopwatch();
        if (worker.ramPhase == 0 && !checkFirstCallAgainstModel(worker) &&
            !bufferAgreesWithModel(worker.modelDisagreement))
            return false;
        if (!platform::runWasSuspended()) {
            writeMegabytesLine(worker.callMegabytes);
            if (worker.ramPhase == 0)
                writeReadWriteRate(currentRate());
            else
                writeReadOnlyRate(currentRate());
        }
        if (worker.ramPhase == 1) worker.repeatCount = calibratedRepeatCount(s.elapsedSeconds);
        worker.totalMegabytes = 0.0;
        restartStopwatch();
    }
    advanceRamPhase(worker);
    return true;
}

// False when the run ends here, before anything was measured.
bool runKernelUntilDeadline() {
    RunState& s = runState;
    for (;;) {
        callSelectedKernel();
        if (isRamScope(s.testKind) && !followRamPhase()) return false;
        readStopwatch();
        if (s.elapsedSeconds >= s.tickDeadline || firstWorker().errorCount > kFailuresThatEndATick)
            break;
    }
    return true;
}

// The latest reading a worker kept, at least the barrier's opening.
double latestWorkerReading() {
    const RunState& s = runState;
    double latest = s.workerStart;
    for (int n = 0; n < s.workerCount; ++n)
        if (s.workers[n]->lastReading > latest) latest = s.workers[n]->lastReading;
    return latest;
}

// The first two calls of a RAM run with workers, each a round: all
// workers start together at the barrier, the lines are written once the
// last has ended, the megabytes summed and divided by the time from the
// barrier's opening to the latest end. The second round's longest call
// sets the count. False when a worker's first buffer parts from the model.
bool runFirstRamRounds() {
    RunState& s = runState;
    while (inFirstRamCalls(firstWorker())) {
        const bool readOnly = firstWorker().ramPhase == 1;
        s.workerTask = WorkerTask::RamRound;
        platform::runWorkers();
        const double seconds = addRoundedOnce(latestWorkerReading(), -s.workerStart);
        double megabytes = 0.0;
        for (int n = 0; n < s.workerCount; ++n)
            megabytes = addRoundedOnce(megabytes, s.workers[n]->callMegabytes);
        if (!bufferAgreesWithModel(firstModelDisagreement())) return false;
        if (!platform::runWasSuspended()) writeRamCallLines(readOnly, megabytes, seconds);
        const std::int32_t repeatCount = readOnly ? calibratedWorkerRepeatCount(seconds) : 0;
        for (int n = 0; n < s.workerCount; ++n) {
            WorkerState& worker = *s.workers[n];
            if (readOnly) worker.repeatCount = repeatCount;
            worker.totalMegabytes = 0.0;
        }
        s.elapsedSeconds = 0.0;
    }
    return true;
}

// A tick with workers: the main thread releases them and blocks until the
// last has parked. They start together at the barrier; the tick's span runs
// from its opening to the latest reading a worker kept, and the figure's
// time grows by that span alone. Then the lines their calls asked for,
// worker by worker.
bool runWorkersUntilDeadline() {
    RunState& s = runState;
    if (isRamScope(s.testKind) && !runFirstRamRounds()) return false;
    s.workerTask = WorkerTask::Tick;
    s.workerSpan = addRoundedOnce(s.tickDeadline, -s.elapsedSeconds);
    platform::runWorkers();
    // The chaser's own span: from the opening to its last reading.
    s.chaseSeconds =
        addRoundedOnce(s.chaseSeconds, addRoundedOnce(firstWorker().lastReading, -s.workerStart));
    // Each span ends at the latest reading a worker kept before measuring its
    // running clock (peak forms), so that measurement stays out of it.
    s.elapsedSeconds =
        addRoundedOnce(s.elapsedSeconds, addRoundedOnce(latestWorkerReading(), -s.workerStart));
    writeEveryWorkersErrorLines();
    return true;
}

// Any worker whose calls counted failures makes the tick an error tick.
bool countErrorTick() {
    RunState& s = runState;
    bool failed = false;
    for (int n = 0; n < s.workerCount; ++n) {
        failed = failed || s.workers[n]->errorCount > 0;
        s.workers[n]->errorCount = 0;
    }
    return failed;
}

void freeWorkBuffers() {
    for (int n = 0; n < runState.workerCount; ++n) freeWorkBuffer(*runState.workers[n]);
}

// Five error ticks, a change of the Escape key, or the time limit.
bool stopRuleFires() {
    const RunState& s = runState;
    if (s.errorTicks > kErrorTicksThatEndARun) return true;
    if (platform::readEscapeKeyState() != s.escapeKeyState) return true;
    return static_cast<double>(s.timeLimitSeconds) <= s.elapsedSeconds;
}

// The kernel run of one tick, at raised priority: the process's and the
// thread's without workers, the process's alone with them (each worker
// raises its own thread).
// False when the run ends before anything was measured.
bool runTickCalls() {
    RunState& s = runState;
    for (int n = 0; n < s.workerCount; ++n) s.workers[n]->referencePass = 0;
    bool measured;
    if (s.workerThreads == 0) {
        const platform::SavedPriority saved = platform::raisePriority();
        measured = runKernelUntilDeadline();
        if (measured && measuresRunningClock())
            leaveOutOfStopwatch(measureRunningClock(firstWorker()));
        platform::restorePriority(saved);
    } else {
        const platform::SavedPriority saved = platform::raiseProcessPriority();
        measured = runWorkersUntilDeadline();
        platform::restoreProcessPriority(saved);
    }
    return measured;
}

}  // namespace

void runWorkerTick(WorkerState& worker) {
    const RunState& s = runState;
    const platform::SavedPriority saved = platform::raiseThreadPriority();
    platform::meetAtStartBarrier(markWorkersStart);
    const double deadline = addRoundedOnce(s.workerStart, s.workerSpan);
    for (;;) {
        callKernelFor(worker);
        if (isRamScope(s.testKind)) advanceRamPhase(worker);
        worker.lastReading = stopwatchReading();
        if (worker.lastReading >= deadline || worker.errorCount > kFailuresThatEndATick) break;
    }
    // After the last reading: outside the tick's span. Beside the chase
    // only the chaser's clock counts.
    if (measuresRunningClock() && !worker.latencyReader) measureRunningClock(worker);
    platform::restoreThreadPriority(saved);
}

void runWorkerRamRound(WorkerState& worker) {
    const platform::SavedPriority saved = platform::raiseThreadPriority();
    platform::meetAtStartBarrier(markWorkersStart);
    callKernelFor(worker);
    const bool firstWrite = worker.ramPhase == 0;
    advanceRamPhase(worker);
    worker.lastReading = stopwatchReading();
    platform::restoreThreadPriority(saved);
    if (firstWrite) checkFirstCallAgainstModel(worker);
}

int runTick() {
    RunState& s = runState;
    if (!runTickCalls()) {
        s.lifecycle = Finished;
        freeWorkBuffers();
        return 1;
    }
    // The quit posted on resumption ends the run before the next tick; this
    // tick's time holds the stop, so it writes nothing.
    if (platform::runWasSuspended()) return 1;
    s.tickDeadline = s.elapsedSeconds + kTickSeconds;
    if (countErrorTick()) ++s.errorTicks;
    if (stopRuleFires()) {
        writeResultLine(true);
        if (measuresRunningClock() && !isLatencyScope(s.testKind)) writeRunningClockLines();
        s.lifecycle = Finished;
        freeWorkBuffers();
    } else if (s.elapsedSeconds > s.reportDeadline) {
        s.reportDeadline += kReportIntervalSeconds;
        writeResultLine(false);
    }
    return 1;
}
