#include "start_phase.h"

#include <cstring>

#include "../kernels/kernel_table.h"
#include "../platform/platform.h"
#include "../platform/x87_rounding.h"
#include "../report/report_lines.h"
#include "../state/run_state.h"
#include "cache_layout.h"
#include "chase_cycle.h"
#include "kernel_call.h"
#include "model_check.h"
#include "worker_protocol.h"

namespace {

constexpr int kRepeatsForShortCall = 1024;
constexpr double kShortCallSeconds = 0.001;
// With workers a call lasts about 1/256 of a tick, so that a worker that
// reaches the deadline first waits for the others' last calls for well
// under 1 % of the tick.
constexpr double kWorkerCallsPerTick = 256.0;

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

// The CPU scope's block is its staging area: at least the 24 accumulators
// the ARM64 peak forms store, at SVE's longest vector (24 x 256 bytes).
constexpr std::size_t kLongestStagingBytes = 8192;

std::size_t workBufferBytes() {
    const double blockBytes = runState.usesDoubles ? 8192.0 : 4096.0;
    const std::size_t bytes = static_cast<std::size_t>(runState.blockCount * blockBytes);
    if (isCpuScope(runState.testKind) && bytes < kLongestStagingBytes) return kLongestStagingBytes;
    return bytes;
}

// The buffer of the run's precision, every byte written, so the first call
// measures the memory and not the system handing out fresh pages.
// The latency scope's buffer asks for huge pages before its first touch, so
// that the chase's translation misses are those of the pages the system
// gives a large buffer where it offers them.
bool allocateWorkBuffer(WorkerState& worker) {
    const std::size_t bytes = workBufferBytes();
    void* block = platform::allocateAligned(bytes);
    if (!block) return false;
    if (isLatencyScope(runState.testKind)) platform::adviseHugePages(block, bytes);
    std::memset(block, 0, bytes);
    if (runState.usesDoubles)
        worker.workDoubles = static_cast<double*>(block);
    else
        worker.workFloats = static_cast<float*>(block);
    return true;
}

void failOnMemory(StartPhaseFailure* failure) {
    writeMemoryFailure();
    closeReportStream(runState.reportFile);
    const RunState& s = runState;
    if (s.workerThreads == 0) {
        platform::formatText(
            failure->reason, sizeof failure->reason,
            "cannot allocate a work buffer of %lu bytes; the report says MEM ERR=1",
            static_cast<unsigned long>(workBufferBytes()));
        return;
    }
    // Each worker holds a buffer of K: what could not be had is n x K.
    const double kilobytes = static_cast<double>(workBufferBytes()) / 1024.0;
    platform::formatText(failure->reason, sizeof failure->reason,
                         "cannot allocate a work buffer for each of %d workers, %d x %.0f KB = "
                         "%.0f KB; the report says MEM ERR=1",
                         s.workerThreads, s.workerThreads, kilobytes, kilobytes * s.workerThreads);
}

// False when the chase's order cannot be allocated.
bool layOutWorkBuffer(WorkerState& worker) {
    const RunState& s = runState;
    if (isLatencyScope(s.testKind)) {
        if (!worker.latencyReader) return linkChaseCycle(worker, workBufferBytes());
    } else if (isCpuScope(s.testKind)) {
        if (s.usesDoubles)
            std::memcpy(worker.workDoubles, s.doubleOperands, kTableEntries * sizeof(double));
        else
            std::memcpy(worker.workFloats, s.floatOperands, kTableEntries * sizeof(float));
    } else if (isCacheScope(s.testKind)) {
        layOutCacheChunks(worker);
    }
    return true;
}

// Each worker makes a first call of one repetition on its own tables, all
// at once; the count comes from the longest, so that no worker waits for
// the others at the end of a tick. Each holds its first call against the
// model; false when one disagreed, with the first such worker's reason,
// its "ERR=1" lines written and nothing measured. Then each makes the call
// that leaves its references (the chase checks every call against its
// model and keeps none: a second call would only make the start longer).
bool calibrateAndCaptureReferences(StartPhaseFailure* failure) {
    RunState& s = runState;
    releaseWorkers(WorkerTask::TimeFirstCall);
    double longest = 0.0;
    for (int n = 0; n < s.workerCount; ++n)
        if (s.workers[n]->callSeconds > longest) longest = s.workers[n]->callSeconds;
    writeEveryWorkersErrorLines();
    if (const char* reason = firstModelDisagreement()) {
        platform::formatText(failure->reason, sizeof failure->reason, "%s", reason);
        s.checkFailedBeforeMeasuring = true;
        return false;
    }
    // Beside the chase the readers do other work: each its own count.
    const std::int32_t count = workerRepeatCount(longest);
    for (int n = 0; n < s.workerCount; ++n)
        s.workers[n]->repeatCount =
            isLatencyScope(s.testKind) ? workerRepeatCount(s.workers[n]->callSeconds) : count;
    if (isLatencyScope(s.testKind)) return true;
    releaseWorkers(WorkerTask::CaptureReferences);
    writeEveryWorkersErrorLines();
    return true;
}

// Each worker allocates its record and buffer itself, so that the memory
// is local to its processor; false when any could not.
bool prepareWorkBuffers() {
    RunState& s = runState;
    releaseWorkers(WorkerTask::Prepare);
    for (int n = 0; n < s.workerCount; ++n) {
        const WorkerState* worker = s.workers[n];
        if (!worker || (!worker->workFloats && !worker->workDoubles)) return false;
    }
    return true;
}

void resetTickState() {
    RunState& s = runState;
    s.tickDeadline = 1.0;
    s.errorTicks = 0;
    s.reportDeadline = 60.0;
    s.chaseSeconds = 0.0;
    for (int n = 0; n < s.workerCount; ++n) resetWorkerCounts(*s.workers[n]);
}

}  // namespace

const char* reportedModeName() {
    const RunState& s = runState;
    if (isLatencyScope(s.testKind)) return kernelRow(s.testKind)->modeName;
    if (!s.modeSse && !s.modeSse2 && !s.mode3dNow && !s.modeAvx && !s.modeArm64) return "";
    return kernelRow(s.testKind)->modeName;
}

void captureReferences(WorkerState& worker) {
    if (runState.usesDoubles)
        std::memcpy(worker.doubleReference, worker.doubleResults, sizeof worker.doubleReference);
    else
        std::memcpy(worker.floatReference, worker.floatResults, sizeof worker.floatReference);
}

void prepareWorker(int index) {
    RunState& s = runState;
    if (!s.workers[index]) s.workers[index] = allocateWorkerState();
    WorkerState* worker = s.workers[index];
    if (!worker) return;
    worker->latencyReader = isLatencyScope(s.testKind) && index > 0;
    if (!allocateWorkBuffer(*worker)) return;
    if (!layOutWorkBuffer(*worker)) freeWorkBuffer(*worker);
}

const char* firstModelDisagreement() {
    const RunState& s = runState;
    for (int n = 0; n < s.workerCount; ++n)
        if (s.workers[n]->modelDisagreement[0] != '\0') return s.workers[n]->modelDisagreement;
    return nullptr;
}

void writeEveryWorkersErrorLines() {
    for (int n = 0; n < runState.workerCount; ++n) writePendingErrorLines(*runState.workers[n]);
}

void resetWorkerCounts(WorkerState& worker) {
    worker.totalMflop = 0.0;
    worker.totalMegabytes = 0.0;
    worker.totalLoads = 0.0;
    worker.ramPhase = 0;
    worker.ramReadCalls = 0;
    worker.ramOffset = 0;
}

int calibratedRepeatCount(double seconds) {
    if (seconds < kShortCallSeconds) return kRepeatsForShortCall;
    // Rounded to double before the truncation: 1 / 0.001 taken straight
    // from an x87 register is 999.99999999999999998.
    const int count = static_cast<int>(divideRoundedOnce(1.0, seconds));
    return count < 1 ? 1 : count;
}

int calibratedWorkerRepeatCount(double seconds) {
    return calibratedRepeatCount(multiplyRoundedOnce(seconds, kWorkerCallsPerTick));
}

int startMeasurement(StartPhaseFailure* failure) {
    RunState& s = runState;
    StartPhaseFailure unreported;
    if (!failure) failure = &unreported;
    if (!openReportFile(failure)) {
        shutdown();
        return 0;
    }
    if (!prepareWorkBuffers()) {
        failOnMemory(failure);
        shutdown();
        return 0;
    }
    writeHeader(reportedModeName(), s.workerThreads,
                platform::classesOfFirstWorkers(s.placement, s.workerThreads),
                isLatencyScope(s.testKind));
    for (int n = 0; n < s.workerCount; ++n) {
        s.workers[n]->referencePass = 1;
        s.workers[n]->repeatCount = 1;
    }
    if (!isRamScope(s.testKind) && !calibrateAndCaptureReferences(failure)) {
        shutdown();
        return 0;
    }
    s.escapeKeyState = platform::readEscapeKeyState();
    restartStopwatch();
    resetTickState();
    s.measurementStarted = true;
    return 1;
}
