/*
 * Gathers report text in a fixed buffer and passes it to the platform in larger writes.
 * writeReportText converts the line ends in a piece on the stack, and appendWhole places that
 * piece behind the pending bytes or writes those out first. Flushing and closing empty the buffer
 * through the same writePending, so the bytes reach the file in the order they were given.
 */
#include "report_stream.h"

#include <cstring>

namespace {

void writePending(ReportStream& stream) {
    if (stream.pendingBytes == 0) return;
    platform::writeReportBytes(stream.handle, stream.pending, stream.pendingBytes);
    stream.pendingBytes = 0;
}

// Makes room for a piece of the given size, writing out the whole lines
// already collected when it would not fit behind them.
void appendWhole(ReportStream& stream, const char* bytes, std::size_t count) {
    // A piece that exactly fills the buffer still fits: behind 4000 pending bytes, 96 more are
    // copied, while 97 first send the 4000 out.
    if (stream.pendingBytes + count > kReportBufferBytes) writePending(stream);
    // Checked after the pending bytes have gone out, so an oversized piece cannot overtake earlier
    // text.
    if (count > kReportBufferBytes) {
        platform::writeReportBytes(stream.handle, bytes, count);
        return;
    }
    std::memcpy(stream.pending + stream.pendingBytes, bytes, count);
    stream.pendingBytes += count;
}

}  // namespace

bool openReport(ReportStream& stream, const char* path) {
    stream.pendingBytes = 0;
    stream.errorLines = 0;
    stream.handle = platform::openReportFile(path);
    return stream.handle.isOpen();
}

bool isReportOpen(const ReportStream& stream) {
    return stream.handle.isOpen();
}

void writeReportText(ReportStream& stream, const char* text) {
    constexpr std::size_t kLongestPiece = 256;
    char piece[kLongestPiece];
    const std::size_t lineEndBytes = std::strlen(platform::reportLineEnd);
    std::size_t used = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        const char* bytes = *c == '\n' ? platform::reportLineEnd : c;
        std::size_t count = *c == '\n' ? lineEndBytes : 1;
        // Stops before a unit that would overrun the piece; a line end is copied whole or not at
        // all.
        if (used + count > kLongestPiece) break;
        std::memcpy(piece + used, bytes, count);
        used += count;
    }
    appendWhole(stream, piece, used);
}

void flushReport(ReportStream& stream) {
    if (isReportOpen(stream)) writePending(stream);
}

void closeReportStream(ReportStream& stream) {
    if (!isReportOpen(stream)) return;
    writePending(stream);
    platform::closeReportFile(stream.handle);
    stream.handle = platform::ReportHandle{};
}
