#include "start_phase.h"

#include <cstring>

#include "../kernels/kernel_table.h"
#include "../kernels/x87_rounding.h"
#include "../platform/platform.h"
#include "../report/report_lines.h"
#include "../run/run_state.h"
#include "cache_layout.h"

namespace {

constexpr int kRepeatsForShortCall = 1024;
constexpr double kShortCallSeconds = 0.001;

bool openReportFile(StartPhaseFailure* failure) {
    RunState& s = runState;
    if (openReport(s.reportFile, s.reportPath)) return true;
    if (s.reportPath[0] == '\0') {
        platform::formatText(failure->reason, sizeof failure->reason,
                             "no report file is named; give its path after F");
    } else {
        platform::formatText(failure->reason, sizeof failure->reason,
                             "cannot open the report '%.255s': %.80s", s.reportPath,
                             platform::describeLastError());
    }
    return false;
}

std::size_t workBufferBytes() {
    const double blockBytes = runState.usesDoubles ? 8192.0 : 4096.0;
    return static_cast<std::size_t>(runState.blockCount * blockBytes);
}

// The buffer of the run's precision, every byte written, so the first call
// measures the memory and not the system handing out fresh pages.
bool allocateWorkBuffer() {
    RunState& s = runState;
    const std::size_t bytes = workBufferBytes();
    void* block = platform::allocateAligned(bytes);
    if (!block) return false;
    std::memset(block, 0, bytes);
    if (s.usesDoubles)
        s.workDoubles = static_cast<double*>(block);
    else
        s.workFloats = static_cast<float*>(block);
    return true;
}

void failOnMemory(StartPhaseFailure* failure) {
    writeMemoryFailure();
    closeReportStream(runState.reportFile);
    platform::formatText(failure->reason, sizeof failure->reason,
                         "cannot allocate a work buffer of %lu bytes; the report says MEM ERR=1",
                         static_cast<unsigned long>(workBufferBytes()));
}

void layOutWorkBuffer() {
    RunState& s = runState;
    if (isCpuScope(s.testKind)) {
        if (s.usesDoubles)
            std::memcpy(s.workDoubles, s.doubleOperands, kTableEntries * sizeof(double));
        else
            std::memcpy(s.workFloats, s.floatOperands, kTableEntries * sizeof(float));
    } else if (isCacheScope(s.testKind)) {
        layOutCacheChunks();
    }
}

double timeOneCall() {
    restartStopwatch();
    callSelectedKernel();
    readStopwatch();
    return runState.elapsedSeconds;
}

// Two reference-pass calls: the first, with one repetition, is timed for the
// count; the second, with the count, leaves the references.
void calibrateAndCaptureReferences() {
    RunState& s = runState;
    s.repeatCount = calibratedRepeatCount(timeOneCall());
    timeOneCall();
    if (s.usesDoubles)
        std::memcpy(s.doubleReference, s.doubleResults, sizeof s.doubleReference);
    else
        std::memcpy(s.floatReference, s.floatResults, sizeof s.floatReference);
}

void resetTickState() {
    RunState& s = runState;
    s.tickDeadline = 1.0;
    s.errorTicks = 0;
    s.totalMflop = 0.0;
    s.totalMegabytes = 0.0;
    s.ramPhase = 0;
    s.ramOffset = 0;
    s.reportDeadline = 60.0;
}

}  // namespace

const char* reportedModeName() {
    const RunState& s = runState;
    if (!s.modeSse && !s.modeSse2 && !s.mode3dNow && !s.modeAvx && !s.modeArm64) return "";
    return kernelRow(s.testKind)->modeName;
}

int calibratedRepeatCount(double seconds) {
    if (seconds < kShortCallSeconds) return kRepeatsForShortCall;
    // Rounded to double before the truncation: 1 / 0.001 taken straight
    // from an x87 register is 999.99999999999999998.
    const int count = static_cast<int>(divideRoundedOnce(1.0, seconds));
    return count < 1 ? 1 : count;
}

int startMeasurement(StartPhaseFailure* failure) {
    RunState& s = runState;
    StartPhaseFailure unreported;
    if (!failure) failure = &unreported;
    if (!openReportFile(failure)) {
        shutdown();
        return 0;
    }
    if (!allocateWorkBuffer()) {
        failOnMemory(failure);
        shutdown();
        return 0;
    }
    layOutWorkBuffer();
    writeHeader(reportedModeName());
    s.referencePass = 1;
    s.repeatCount = 1;
    if (!isRamScope(s.testKind)) calibrateAndCaptureReferences();
    s.escapeKeyState = platform::readEscapeKeyState();
    restartStopwatch();
    resetTickState();
    s.measurementStarted = true;
    return 1;
}
