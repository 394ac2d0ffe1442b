// The report stream: lines collected in a buffer and handed to the system
// whole, at the flush points or when the buffer has no room for the next
// line. A line is never split between two writes, so the file holds only
// complete lines whenever the process stops.
#pragma once

#include <cstddef>

#include "../platform/platform.h"

constexpr std::size_t kReportBufferBytes = 4096;

struct ReportStream {
    platform::ReportHandle handle;
    std::size_t pendingBytes = 0;
    char pending[kReportBufferBytes];
    int errorLines = 0;  // "ERR=1" lines written so far
};

// Creates or empties the file. False when it cannot be opened.
bool openReport(ReportStream& stream, const char* path);
bool isReportOpen(const ReportStream& stream);
// Whole lines, each ending in "\n", kept together as one piece; every "\n"
// reaches the file as CR LF.
void writeReportText(ReportStream& stream, const char* text);
void flushReport(ReportStream& stream);
// Flushes and closes; does nothing when the report is not open.
void closeReportStream(ReportStream& stream);
