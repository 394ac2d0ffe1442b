/*
 * Formats the report's lines into local buffers and appends them to the one report file in the run
 * state. Rates pass through truncateToInt32 before they are printed, while latency, cycles and
 * megabytes keep their decimals. Lines that complete a result are flushed at once; the megabytes,
 * read-write and read-only lines wait for a later flush. Errors found by workers are held in their
 * own state until writePendingErrorLines writes them out.
 */
#include "report_lines.h"

#include <cmath>
#include <cstdint>

#include "../platform/platform.h"
#include "../state/report_stream.h"
#include "../state/run_state.h"

namespace {

constexpr const char* kTitleLine = "KORVANT BUS BANDWIDTH BENCHMARK %s\n";
constexpr const char* kVersion = "7.3";
// The notice and the empty line after it are written in one piece.
constexpr const char* kNoticeLines =
    "Single-thread SIMD throughput: MF in MFLOP/s, MB in 10^6 bytes, RW RO AV in MB/s.\n\n";
// Both worker notices must take the same arguments in the same order (count, plural ending, class
// text), because a single call in writeHeader fills whichever is chosen.
constexpr const char* kWorkersNoticeLines =
    "SIMD throughput of %d thread%s%s: MF in MFLOP/s, MB in 10^6 bytes, RW RO AV in MB/s.\n\n";
constexpr const char* kLatencyNoticeLines =
    "Memory latency: NS in nanoseconds per load, CYC in cycles per load, AV in MB/s.\n\n";
constexpr const char* kLatencyWorkersNoticeLines =
    "Memory latency of %d thread%s%s: NS in nanoseconds per load, CYC in cycles per load, AV "
    "in MB/s.\n\n";

void writeFormatted(const char* format, const char* text) {
    char line[128];
    platform::formatText(line, sizeof line, format, text);
    writeReportText(runState.reportFile, line);
}

// The format must hold exactly one %d, since the value is passed as an int: 1234.9 prints as 1234.
void writeInteger(const char* format, double value) {
    char line[64];
    platform::formatText(line, sizeof line, format, truncateToInt32(value));
    writeReportText(runState.reportFile, line);
}

}  // namespace

// The checks come before the cast because converting a NaN or an out-of-range double to int is
// undefined. The NaN test is needed separately, as a NaN fails both comparisons. So 3999.99 gives
// 3999 and 3e9 gives 2147483647.
int truncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(value);
}

void writeHeader(const char* modeName, int workerThreads, int coreClasses, bool latency) {
    writeFormatted(kTitleLine, kVersion);
    if (workerThreads == 0) {
        writeReportText(runState.reportFile, latency ? kLatencyNoticeLines : kNoticeLines);
    } else {
        // Stays empty for a single class, so its %s adds nothing. Eight threads on two classes
        // give "of 8 threads on cores of 2 classes:".
        char classes[48] = "";
        if (coreClasses > 1)
            platform::formatText(classes, sizeof classes, " on cores of %d classes", coreClasses);
        char notice[160];
        platform::formatText(notice, sizeof notice,
                             latency ? kLatencyWorkersNoticeLines : kWorkersNoticeLines,
                             workerThreads, workerThreads == 1 ? "" : "s", classes);
        writeReportText(runState.reportFile, notice);
    }
    writeReportText(runState.reportFile, "[Params]\n");
    writeFormatted("Mode=%s\n", modeName);
    if (workerThreads > 0) writeInteger("Threads=%d\n", workerThreads);
    flushReport(runState.reportFile);
}

void writeMemoryFailure() {
    writeReportText(runState.reportFile, "MEM ERR=1\n");
    flushReport(runState.reportFile);
}

// Also raises the file's count of error lines, so an error line written any other way would be
// left out of it.
void writeErrorLine() {
    writeReportText(runState.reportFile, "ERR=1\n");
    ++runState.reportFile.errorLines;
}

void writeErrorLineAndFlush() {
    writeErrorLine();
    flushReport(runState.reportFile);
}

// One flush after the loop covers all the lines: three pending errors give three lines and one
// flush. A set flush flag takes effect even when no line is pending.
void writePendingErrorLines(WorkerState& worker) {
    for (; worker.pendingErrorLines > 0; --worker.pendingErrorLines) writeErrorLine();
    if (worker.flushPendingErrorLines) flushReport(runState.reportFile);
    worker.flushPendingErrorLines = false;
}

// The number is padded to eight characters, so 12.5 gives three spaces before 12.50.
void writeMegabytesLine(double megabytes) {
    char line[64];
    platform::formatText(line, sizeof line, "MB=%8.2f\n", megabytes);
    writeReportText(runState.reportFile, line);
}

void writeReadWriteRate(double megabytesPerSecond) {
    writeInteger("RW=%d\n", megabytesPerSecond);
}

void writeReadOnlyRate(double megabytesPerSecond) {
    writeInteger("RO=%d\n", megabytesPerSecond);
}

void writeComputeResult(double mflopPerSecond) {
    writeInteger("MF=%d\n", mflopPerSecond);
    flushReport(runState.reportFile);
}

void writeMemoryResult(double megabytesPerSecond) {
    writeInteger("AV=%d\n", megabytesPerSecond);
    flushReport(runState.reportFile);
}

void writeLatencyResult(double nanosecondsPerLoad) {
    char line[64];
    platform::formatText(line, sizeof line, "NS=%.2f\n", nanosecondsPerLoad);
    writeReportText(runState.reportFile, line);
    flushReport(runState.reportFile);
}

void writeCyclesPerLoad(double cyclesPerLoad) {
    char line[64];
    platform::formatText(line, sizeof line, "CYC=%.1f\n", cyclesPerLoad);
    writeReportText(runState.reportFile, line);
    flushReport(runState.reportFile);
}

// Both lines go out in one write, so nothing from this code can fall between them.
void writeClockLines(int megahertz, double operationsPerCycle) {
    char line[64];
    platform::formatText(line, sizeof line, "MHZ=%d\nFPC=%.1f\n", megahertz, operationsPerCycle);
    writeReportText(runState.reportFile, line);
    flushReport(runState.reportFile);
}
