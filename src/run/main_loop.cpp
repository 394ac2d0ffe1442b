// The entry point of the run and its message loop. Between messages the
// loop takes the next step of the run: the start phase once, one tick per
// pass, then the closing of the report.
#include "main_loop.h"

#include <cstring>

#include "../platform/platform.h"
#include "../state/run_state.h"
#include "../workload/start_phase.h"
#include "command_line.h"
#include "processor_probe.h"
#include "startup.h"
#include "tick.h"
#include "workers.h"

namespace {

constexpr int kExitMeasured = 0;
constexpr int kExitCannotRun = 1;
constexpr int kExitMeasuredWithErrors = 2;

void startOrReportWhyNot() {
    StartPhaseFailure failure;
    if (startMeasurement(&failure)) return;
    reportStartFailure(failure.reason, false);
    shutdown();
}

void takeLifecycleStep() {
    RunState& s = runState;
    switch (s.lifecycle) {
        case StartPending:
            startOrReportWhyNot();
            s.lifecycle = Running;
            break;
        case Running:
            runTick();
            break;
        case Finished:
            closeReport();
            s.lifecycle = Idle;
            if (s.exitWhenFinished) shutdown();
            break;
        default:
            platform::waitForMessage();
            break;
    }
}

// Runs until quitRequested; returns the quit message that ended it, if any.
platform::Message runMessageLoop() {
    platform::Message last;
    while (!runState.quitRequested) {
        platform::Message waiting = platform::peekMessage();
        if (waiting.kind == platform::MessageKind::Quit) {
            shutdown();
            return waiting;
        }
        if (waiting.kind == platform::MessageKind::Other) {
            if (!platform::retrieveAndDispatchMessage(&last)) return last;
            continue;
        }
        takeLifecycleStep();
    }
    return last;
}

// After a normal end nothing is left; after a quit message the lines written
// so far reach the file, and the work buffer is given back.
void releaseWhatIsLeft() {
    stopWorkerThreads();
    closeReportStream(runState.reportFile);
    for (WorkerState* worker : runState.workers)
        if (worker) freeWorkBuffer(*worker);
}

// Whether LAT's buffer gets huge pages: the system's mode, where it has one.
void describeHugePages() {
    const char* mode = platform::hugePageMode();
    if (!mode) return;
    char text[256];
    platform::formatText(text, sizeof text, "Transparent huge pages: %s (%s)\n", mode,
                         std::strcmp(mode, "never") == 0
                             ? "the LAT buffer gets 4 KB pages"
                             : "the LAT buffer asks for them with madvise");
    platform::printHelp(text);
}

// Which forms this processor and system run, after the usage.
void printFormsOnThisMachine() {
    probeProcessor();
    char forms[2048];
    describeFormsOnThisMachine(forms, sizeof forms);
    platform::printHelp(forms);
    // Room for a few thousand processors, each in the order and its class.
    static char processors[40000];
    describeProcessorsOnThisMachine(processors, sizeof processors);
    platform::printHelp(processors);
    describeHugePages();
}

// "--help" or "--version" alone is answered instead of a run.
bool answerHelpRequest(const char* commandLine) {
    CommandLineTokens tokens;
    StartupFailure ignored;
    if (!splitCommandLine(commandLine, &tokens, &ignored)) return false;
    const char* answer = asksForHelp(tokens)      ? kUsageText
                         : asksForVersion(tokens) ? kVersionText
                                                  : nullptr;
    if (answer == nullptr) return false;
    platform::printHelp(answer);
    if (answer != kUsageText) return true;
    platform::printHelp(platform::stoppedRunUsage);
    printFormsOnThisMachine();
    return true;
}

}  // namespace

int closeReport() {
    closeReportStream(runState.reportFile);
    return 1;
}

int runKorvantbus(const char* commandLine) {
    if (answerHelpRequest(commandLine)) return kExitMeasured;
    runState.modeSse2 = runState.modeSse = runState.mode3dNow = runState.modeAvx = false;
    runState.modeArm64 = false;
    if (!initialise(commandLine)) return kExitCannotRun;
    return runUntilQuit();
}

int runUntilQuit() {
    platform::Message last = runMessageLoop();
    releaseWhatIsLeft();
    if (last.reason) platform::reportFailure(last.reason);
    if (last.kind == platform::MessageKind::Quit) return static_cast<int>(last.code);
    if (runState.checkFailedBeforeMeasuring) return kExitMeasuredWithErrors;
    if (!runState.measurementStarted) return kExitCannotRun;
    return runState.reportFile.errorLines > 0 ? kExitMeasuredWithErrors : kExitMeasured;
}
