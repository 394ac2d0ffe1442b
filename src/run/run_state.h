// The one record of the whole run: configuration, processor capabilities,
// tables, work buffer, counters, deadlines and the report. Every part of the
// program reads and writes its fields directly.
#pragma once

#include <cstdint>

#include "../report/report_stream.h"

constexpr int kTableEntries = 1024;
constexpr int kCacheSizeTableEntries = 15;
constexpr int kRamSizeTableEntries = 24;
constexpr int kReportPathBytes = 260;

// The instruction-set offset (SSE 0, SSE2 1, 3DNow! 2) plus the scope offset
// (CPU 0, CACHE 3, RAM 6).
using TestKind = std::int32_t;
constexpr TestKind kSse2Offset = 1;
constexpr TestKind k3dNowOffset = 2;
constexpr TestKind kCacheScopeOffset = 3;
constexpr TestKind kRamScopeOffset = 6;
constexpr TestKind kLastTestKind = 8;

inline bool isCpuScope(TestKind kind) {
    return kind < kCacheScopeOffset;
}
inline bool isCacheScope(TestKind kind) {
    return kind >= kCacheScopeOffset && kind < kRamScopeOffset;
}
inline bool isRamScope(TestKind kind) {
    return kind >= kRamScopeOffset;
}

enum Lifecycle : int { Idle = 0, StartPending = 1, Running = 2, Finished = 3 };

struct RunState {
    // Test selection and configuration
    TestKind testKind = 0;
    int usesDoubles = 0;
    bool modeSse = false;
    bool modeSse2 = false;
    bool mode3dNow = false;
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

    // Lifecycle control
    int lifecycle = Idle;
    int quitRequested = 0;
    int buffersAllocated = 0;

    // Buffers: heap blocks aligned to platform::kBufferAlignment (64 bytes)
    float* floatOperands = nullptr;
    double* doubleOperands = nullptr;
    float* floatResults = nullptr;
    double* doubleResults = nullptr;
    alignas(16) float floatReference[kTableEntries] = {};
    alignas(16) double doubleReference[kTableEntries] = {};
    float* workFloats = nullptr;
    double* workDoubles = nullptr;

    // Measurement counters
    std::int32_t repeatCount = 0;
    int referencePass = 0;
    std::int32_t errorCount = 0;
    double callMflop = 0.0;
    double totalMflop = 0.0;
    double callMegabytes = 0.0;
    double totalMegabytes = 0.0;
    std::int32_t ramPhase = 0;
    std::int32_t ramOffset = 0;

    // Timing and stop rules
    std::int64_t stopwatchStart = 0;
    double elapsedSeconds = 0.0;
    double tickDeadline = 0.0;
    double reportDeadline = 0.0;
    std::int32_t errorTicks = 0;
    std::int16_t escapeKeyState = 0;

    // Report
    ReportStream reportFile;

    // How the process ends: set when a measurement started, so that a run
    // that measured can be told from one that failed before it could.
    bool measurementStarted = false;
};

extern RunState runState;

// Back to the values the record holds when the process starts.
void resetRunState();

// Frees the four operand and result tables, once, and ends the main loop.
void shutdown();

// The stopwatch: one high-resolution counter, read as seconds.
void restartStopwatch();
void readStopwatch();
