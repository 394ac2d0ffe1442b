#include "tick.h"

#include "../kernels/kernel_table.h"
#include "../kernels/x87_rounding.h"
#include "../platform/platform.h"
#include "../report/report_lines.h"
#include "../workload/model_check.h"
#include "../workload/start_phase.h"
#include "run_state.h"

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
    return divideRoundedOnce(isRamScope(s.testKind) ? s.totalMegabytes : s.totalMflop,
                             s.elapsedSeconds);
}

namespace {

void writeResultLine() {
    if (isRamScope(runState.testKind))
        writeMemoryResult(currentRate());
    else
        writeComputeResult(currentRate());
}

// The whole buffer after the first write, against the model's pattern:
// on a difference the error line, the reason on standard error, and the run
// ends without a figure.
bool firstWriteAgreesWithModel() {
    RunState& s = runState;
    ModelCheckFailure disagreement;
    if (firstCallAgreesWithModel(&disagreement)) return true;
    writeErrorLineAndFlush();
    platform::reportFailure(disagreement.reason);
    s.checkFailedBeforeMeasuring = true;
    return false;
}

// The first call of a RAM run gives the read-write rate, the second the
// read-only rate and the count for the rest; each restarts the average. A
// rate across a stop of the process would be wrong, so none is written then.
// False when the first call's buffer parts from the model.
bool followRamPhase() {
    RunState& s = runState;
    if (s.ramPhase == 0 || s.ramPhase == 1) {
        readStopwatch();
        if (s.ramPhase == 0 && !firstWriteAgreesWithModel()) return false;
        if (!platform::runWasSuspended()) {
            writeMegabytesLine(s.callMegabytes);
            if (s.ramPhase == 0)
                writeReadWriteRate(currentRate());
            else
                writeReadOnlyRate(currentRate());
        }
        if (s.ramPhase == 1) s.repeatCount = calibratedRepeatCount(s.elapsedSeconds);
        s.totalMegabytes = 0.0;
        restartStopwatch();
    }
    s.ramPhase = s.ramPhase == kLastRamPhase ? kFirstRepeatingRamPhase : s.ramPhase + 1;
    return true;
}

// False when the run ends here, before anything was measured.
bool runKernelUntilDeadline() {
    RunState& s = runState;
    for (;;) {
        callSelectedKernel();
        if (isRamScope(s.testKind) && !followRamPhase()) return false;
        readStopwatch();
        if (s.elapsedSeconds >= s.tickDeadline || s.errorCount > kErrorsThatEndATick) break;
    }
    return true;
}

void freeWorkBuffer() {
    RunState& s = runState;
    if (s.usesDoubles) {
        platform::freeAligned(s.workDoubles);
        s.workDoubles = nullptr;
    } else {
        platform::freeAligned(s.workFloats);
        s.workFloats = nullptr;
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
    s.referencePass = 0;
    if (!runKernelUntilDeadline()) {
        s.lifecycle = Finished;
        freeWorkBuffer();
        platform::restorePriority(saved);
        return 1;
    }
    // The quit posted on resumption ends the run before the next tick; this
    // tick's time holds the stop, so it writes nothing.
    if (platform::runWasSuspended()) {
        platform::restorePriority(saved);
        return 1;
    }
    s.tickDeadline = s.elapsedSeconds + kTickSeconds;
    if (s.errorCount > 0) {
        s.errorCount = 0;
        ++s.errorTicks;
    }
    if (stopRuleFires()) {
        writeResultLine();
        s.lifecycle = Finished;
        freeWorkBuffer();
    } else if (s.elapsedSeconds > s.reportDeadline) {
        s.reportDeadline += kReportIntervalSeconds;
        writeResultLine();
    }
    platform::restorePriority(saved);
    return 1;
}
