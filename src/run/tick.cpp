#include "tick.h"

#include "../kernels/kernel_table.h"
#include "../platform/platform.h"
#include "../platform/x87_rounding.h"
#include "../report/report_lines.h"
#include "../state/run_state.h"
#include "../workload/model_check.h"
#include "../workload/running_clock.h"
#include "../workload/start_phase.h"
#include "../workload/worker_protocol.h"

namespace {

constexpr int kErrorTicksThatEndARun = 4;
constexpr double kTickSeconds = 1.0;
constexpr double kReportIntervalSeconds = 60.0;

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

// The first two calls of a RAM run, each a round: every worker starts at
// the barrier, the lines are written once the last has ended, the
// megabytes summed and divided by the time from the opening to the latest
// end. The first gives the read-write rate, the second the read-only rate
// and, from its longest call, the count and the write cycle for the rest
// (workload/worker_protocol.h); each restarts the
// average. A rate across a stop of the process would be wrong, so none is
// written then. False when a worker's first buffer parts from the model.
bool runFirstRamRounds() {
    RunState& s = runState;
    while (inFirstRamCalls(firstWorker())) {
        const bool readOnly = firstWorker().ramPhase == 1;
        releaseWorkers(WorkerTask::RamRound);
        const double seconds = addRoundedOnce(latestWorkerReading(), -s.workerStart);
        double megabytes = 0.0;
        for (int n = 0; n < s.workerCount; ++n)
            megabytes = addRoundedOnce(megabytes, s.workers[n]->callMegabytes);
        if (!bufferAgreesWithModel(firstModelDisagreement())) return false;
        if (!platform::runWasSuspended()) writeRamCallLines(readOnly, megabytes, seconds);
        const std::int32_t repeatCount = readOnly ? workerRepeatCount(seconds) : 0;
        const std::int32_t callsPerWrite = readOnly ? ramCallsPerWrite(seconds) : 0;
        for (int n = 0; n < s.workerCount; ++n) {
            WorkerState& worker = *s.workers[n];
            if (readOnly) {
                worker.repeatCount = repeatCount;
                worker.ramCallsPerWrite = callsPerWrite;
            }
            worker.totalMegabytes = 0.0;
        }
        // The main thread's stopwatch restarts after each, for the next
        // round and the ticks; with threads the rounds' time is outside
        // the ticks' spans anyway.
        if (mainThreadIsTheWorker()) restartStopwatch();
        s.elapsedSeconds = 0.0;
    }
    return true;
}

// A tick: the main thread releases the workers and blocks until the last
// has parked (the main thread alone does the tick itself). On the main
// thread alone the stopwatch runs on: the figure's time is its last
// reading. With threads they start together at the barrier; the tick's
// span runs from its opening to the latest reading a worker kept (before
// any measured its running clock), and the figure's time grows by that
// span alone. Then the lines their calls asked for, worker by worker.
bool runWorkersUntilDeadline() {
    RunState& s = runState;
    if (isRamScope(s.testKind) && !runFirstRamRounds()) return false;
    s.workerSpan = addRoundedOnce(s.tickDeadline, -s.elapsedSeconds);
    releaseWorkers(WorkerTask::Tick);
    if (mainThreadIsTheWorker()) {
        s.elapsedSeconds = firstWorker().lastReading;
        return true;
    }
    // The chaser's own span: from the opening to its last reading.
    s.chaseSeconds =
        addRoundedOnce(s.chaseSeconds, addRoundedOnce(firstWorker().lastReading, -s.workerStart));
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

// The kernel run of one tick, at raised priority: the process's half of
// the raise here, each worker's thread by itself.
// False when the run ends before anything was measured.
bool runTickCalls() {
    RunState& s = runState;
    for (int n = 0; n < s.workerCount; ++n) s.workers[n]->referencePass = 0;
    const platform::SavedPriority saved = platform::raiseProcessPriority();
    const bool measured = runWorkersUntilDeadline();
    platform::restoreProcessPriority(saved);
    return measured;
}

}  // namespace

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
