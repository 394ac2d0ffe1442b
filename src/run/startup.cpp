/*
 * Runs the start phases in a fixed order and stops at the first that fails. Once the window
 * exists, a failure goes through failStartup, which cleans up, reports and yields the 0 that
 * initialise returns.
 */
#include "startup.h"

#include "../platform/platform.h"
#include "../state/run_state.h"
#include "../workload/operand_tables.h"
#include "command_line.h"
#include "processor_probe.h"
#include "workers.h"

namespace {

// shutdown frees the tables only when they are marked allocated, so this serves failures before
// and after allocation alike.
int failStartup(const StartupFailure& failure) {
    shutdown();
    reportStartFailure(failure.reason, failure.showUsage);
    return 0;
}

}  // namespace

void reportStartFailure(const char* reason, bool showUsage) {
    platform::reportFailure(reason);
    if (!showUsage) return;
    platform::reportFailureDetail(kUsageText);
    platform::reportFailureDetail(platform::stoppedRunUsage);
}

int initialise(const char* commandLine) {
    RunState& s = runState;
    if (!platform::createHiddenWindow()) {
        reportStartFailure("cannot create the hidden window", false);
        return 0;
    }
    probeProcessor();
    StartupFailure failure;
    if (!configureFromCommandLine(commandLine, &failure)) return failStartup(failure);
    // Every figure is divided by a time taken from the counter, and its
    // frequency turns counts into seconds: without one, no time exists.
    if (platform::counterFrequency() <= 0) {
        failure = StartupFailure{"the system's high-resolution counter gives no frequency", false};
        return failStartup(failure);
    }
    if (!allocateOperandTables()) {
        failure = StartupFailure{"cannot allocate the operand and result tables", false};
        return failStartup(failure);
    }
    fillOperandTables();
    // Writes its reason straight into the failure record; with no worker threads configured it
    // succeeds at once.
    if (!startWorkerThreads(failure.reason, sizeof failure.reason)) return failStartup(failure);
    // The baseline for the tick's stop rule: a later reading that differs from this one ends the
    // run.
    s.escapeKeyState = platform::readEscapeKeyState();
    return 1;
}
