// The one record of the whole run: configuration, processor capabilities,
// the shared operand tables, the workers' records, deadlines and the report.
// Every part of the program reads and writes its fields directly; what a
// kernel call reads and writes of its own is in its worker's record
// (worker_state.h), which the kernel is handed.
#pragma once

#include <cstdint>

#include "../platform/platform.h"
#include "report_stream.h"
#include "worker_state.h"

constexpr int kCacheSizeTableEntries = 15;
constexpr int kRamSizeTableEntries = 24;
constexpr int kReportPathBytes = 260;

// Which kernel runs: a row of the kernel table (kernels/kernel_table.h),
// which says its instruction set, scope and precision. 0..8 are SSE, SSE2
// and 3DNow! in CPU, CACHE and RAM scope; 9..20 the AVX and AVX-512 forms;
// 21..28 their fused multiply-add forms (CPU and CACHE); 29..40 the ARM64
// forms and 41..48 theirs. The latency scope's chase follows the last form
// of each build (29 on x86, 49 on ARM64). A build holds the rows of its
// architecture only.
using TestKind = std::int32_t;
constexpr TestKind kLastTestKind = 49;

// The most workers a run holds: every processor the platform describes.
constexpr int kMostWorkers = platform::kMostProcessors;

// What the workers do when the main thread releases them: allocate and lay
// out their buffers, time a call of one repetition, make the call that
// leaves their references, make one RAM call, or run until the tick's
// deadline; once, right after they start, see that each runs the
// processor as the probe found it.
enum class WorkerTask { Prepare, TimeFirstCall, CaptureReferences, RamRound, Tick, CheckProcessor };

enum Lifecycle : int { Idle = 0, StartPending = 1, Running = 2, Finished = 3 };

struct RunState {
    // Test selection and configuration
    TestKind testKind = 0;
    int usesDoubles = 0;
    bool modeSse = false;
    bool modeSse2 = false;
    bool mode3dNow = false;
    bool modeAvx = false;    // a token beginning with AVX was accepted
    bool modeArm64 = false;  // NEON, NEOND, SVE or SVED was accepted
    char reportPath[kReportPathBytes] = {};
    std::int32_t timeLimitSeconds = 10;
    int exitWhenFinished = 0;

    // Work size, in KB
    std::int32_t cacheSizesKb[kCacheSizeTableEntries] = {};
    std::int32_t cacheSizeCount = 11;
    std::int32_t cacheSizeKb = 4;
    std::int32_t ramSizesKb[kRamSizeTableEntries] = {};
    std::int32_t ramSizeCount = 19;
    std::int32_t ramSizeKb = 4096;
    double blockCount = 1.0;

    // Processor capabilities
    std::uint32_t featureBits = 0;
    std::uint32_t extendedFeatureBits = 0;
    int cpuHasSse = 0;
    int osRunsSse = 0;
    int cpuHasSse2 = 0;
    int osRunsSse2 = 0;
    int cpuHas3dNow = 0;
    // The wide units: what the processor reports, whether the system saves
    // their registers (XCR0) and whether their test instruction runs.
    std::uint32_t highestStandardLeaf = 0;
    std::uint32_t standardFeatureBitsEcx = 0;  // leaf 1, ECX
    std::uint32_t structuredFeatureBits = 0;   // leaf 7 subleaf 0, EBX
    std::uint64_t savedStateBits = 0;          // XCR0, read only under OSXSAVE
    int cpuHasAvx = 0;
    int osSavesAvx = 0;
    int osRunsAvx = 0;
    int cpuHasAvx512 = 0;
    int osSavesAvx512 = 0;
    int osRunsAvx512 = 0;
    // The ARM64 units: what the system reports, whether their test
    // instruction runs, and SVE's vector length for this thread.
    int cpuHasNeon = 0;
    int osRunsNeon = 0;
    int cpuHasSve = 0;
    int osRunsSve = 0;
    std::uint32_t sveVectorBytes = 0;  // 16 to 256; 0 without SVE
    // The processor's own length where the probe lowered it to a power of
    // two (384 bits to 256, say); 0 where it was one already.
    std::uint32_t sveNativeVectorBytes = 0;
    // The length the system gave the program before the probe asked for
    // the longest (Linux: at most 512 bits unless the administrator says
    // otherwise); for --help.
    std::uint32_t sveDefaultVectorBytes = 0;

    // Lifecycle control
    int lifecycle = Idle;
    int quitRequested = 0;
    int buffersAllocated = 0;

    // The operand tables, one copy read by every worker: heap blocks
    // aligned to platform::kBufferAlignment (64 bytes)
    float* floatOperands = nullptr;
    double* doubleOperands = nullptr;

    // The workers' records, workerCount of them from workers[0]; a run
    // without workers has the one record its main thread uses.
    WorkerState* workers[kMostWorkers] = {};
    int workerCount = 1;
    // Worker threads: 0 without P, when the main thread measures and no
    // thread is created; else how many run, worker n on processor
    // placement.order[n]. workerTask: what they do when released next.
    int workerThreads = 0;
    platform::ProcessorPlacement placement;
    // The latency scope with workers: the RAM kind (the widest
    // single-precision form this processor runs) that workers 2 to n run
    // beside the chase; -1 where none runs.
    TestKind latencyReaderKind = -1;
    // The latency scope on a processor that runs a peak form: the chaser's
    // running clock is measured as those forms measure it, for CYC=.
    bool latencyMeasuresClock = false;
    WorkerTask workerTask = WorkerTask::Prepare;

    // Timing and stop rules. Without workers elapsedSeconds is the
    // stopwatch's time since measuring began; with them it is the sum of the
    // ticks' spans, each from the start barrier's opening (workerStart, read
    // once by the worker that opened it) to the latest reading a worker kept,
    // so that the time between ticks stays out of the figure. workerSpan:
    // how long the workers' next tick is to last.
    std::int64_t stopwatchStart = 0;
    double elapsedSeconds = 0.0;
    double workerStart = 0.0;
    double workerSpan = 0.0;
    double tickDeadline = 0.0;
    double reportDeadline = 0.0;
    // The latency scope with workers: the chaser's own time, tick by tick,
    // from the release to its last reading.
    double chaseSeconds = 0.0;
    std::int32_t errorTicks = 0;
    std::int16_t escapeKeyState = 0;

    // Report
    ReportStream reportFile;

    // How the process ends: set when a measurement started, so that a run
    // that measured can be told from one that failed before it could.
    bool measurementStarted = false;
    // The first call parted from the model of its arithmetic: ERR=1 is in
    // the report and nothing was measured.
    bool checkFailedBeforeMeasuring = false;
};

extern RunState runState;

// Back to the values the record holds when the process starts.
void resetRunState();

// The record of the run's first worker, the only one without workers.
inline WorkerState& firstWorker() {
    return *runState.workers[0];
}

// Frees the operand tables and the workers' records, once, and ends the
// main loop.
void shutdown();

// The stopwatch: one high-resolution counter, read as seconds.
void restartStopwatch();
void readStopwatch();
// The same reading, stored nowhere: what each worker reads for itself.
double stopwatchReading();
// The reading at which the workers start together, into workerStart: taken
// once, by the worker that opens the start barrier.
void markWorkersStart();
// Counter counts spent on something else than measuring (the running
// clock's measurement), left out of every later reading.
void leaveOutOfStopwatch(std::int64_t counts);
