#include "tick.h"

#include "../kernels/kernel_table.h"
#include "../kernels/x87_rounding.h"
#include "../platform/platform.h"
#include "../report/report_lines.h"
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

// The first call of a RAM run gives the read-write rate, the second the
// read-only rate and the count for the rest; each restarts the average. A
// rate across a stop of the process would be wrong, so none is written then.
void followRamPhase() {
    RunState& s = runState;
    if (s.ramPhase == 0 || s.ramPhase == 1) {
        readStopwatch();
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
}

void runKernelUntilDeadline() {
    RunState& s = runState;
    for (;;) {
        callSelectedKernel();
        if (isRamScope(s.testKind)) followRamPhase();
        readStopwatch();
        if (s.elapsedSeconds >= s.tickDeadline || s.errorCount > kErrorsThatEndATick) break;
    }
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
    runKernelUntilDeadline();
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
