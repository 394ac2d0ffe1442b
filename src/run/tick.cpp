#include "tick.h"

#include "../kernels/kernel_table.h"
#include "../platform/platform.h"
#include "../platform/x87_rounding.h"
#include "../report/report_lines.h"
#include "../state/run_state.h"
#include "../workload/kernel_call.h"
#include "../workload/start_phase.h"

namespace {

constexpr int kErrorsThatEndATick = 3;
constexpr int kErrorTicksThatEndARun = 4;
constexpr double kTickSeconds = 1.0;
constexpr double kReportIntervalSeconds = 60.0;
constexpr int kLastRamPhase = 7;
constexpr int kFirstRepeatingRamPhase = 2;

}  // namespace

// Rounded to double once, as the stopwatch reading is: on an x87 build the
// quotient would otherwise be rounded to the register's 64 bits first.
double currentRate() {
    const RunState& s = runState;
    const WorkerState& worker = firstWorker();
    return divideRoundedOnce(isRamScope(s.testKind) ? worker.totalMegabytes : worker.totalMflop,
                             s.elapsedSeconds);
}

namespace {

void writeResultLine() {
    if (isRamScope(runState.testKind))
        writeMemoryResult(currentRate());
    else
        writeComputeResult(currentRate());
}

// The first call of a RAM run gives the read-write rate, the second the
// read-only rate and the count for the rest; each restarts the average. A
// rate across a stop of the process would be wrong, so none is written then.
void followRamPhase() {
    RunState& s = runState;
    WorkerState& worker = firstWorker();
    if (worker.ramPhase == 0 || worker.ramPhase == 1) {
        readStopwatch();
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
    worker.ramPhase =
        worker.ramPhase == kLastRamPhase ? kFirstRepeatingRamPhase : worker.ramPhase + 1;
}

void runKernelUntilDeadline() {
    RunState& s = runState;
    for (;;) {
        callSelectedKernel();
        if (isRamScope(s.testKind)) followRamPhase();
        readStopwatch();
        if (s.elapsedSeconds >= s.tickDeadline || firstWorker().errorCount > kErrorsThatEndATick)
            break;
    }
}

// Five error ticks, a change of the Escape key, or the time limit.
bool stopRuleFires() {
    const RunState& s = runState;
    if (s.errorTicks > kErrorTicksThatEndARun) return true;
    if (platform::readEscapeKeyState() != s.escapeKeyState) return true;
    return static_cast<double>(s.timeLimitSeconds) <= s.elapsedSeconds;
}

}  // namespace

int runTick() {
    RunState& s = runState;
    const platform::SavedPriority saved = platform::raisePriority();
    WorkerState& worker = firstWorker();
    worker.referencePass = 0;
    runKernelUntilDeadline();
    // The quit posted on resumption ends the run before the next tick; this
    // tick's time holds the stop, so it writes nothing.
    if (platform::runWasSuspended()) {
        platform::restorePriority(saved);
        return 1;
    }
    s.tickDeadline = s.elapsedSeconds + kTickSeconds;
    if (worker.errorCount > 0) {
        worker.errorCount = 0;
        ++s.errorTicks;
    }
    if (stopRuleFires()) {
        writeResultLine();
        s.lifecycle = Finished;
        freeWorkBuffer(worker);
    } else if (s.elapsedSeconds > s.reportDeadline) {
        s.reportDeadline += kReportIntervalSeconds;
        writeResultLine();
    }
    platform::restorePriority(saved);
    return 1;
}
