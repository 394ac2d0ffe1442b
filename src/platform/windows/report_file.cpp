// The report on Windows: a C runtime stream in text mode, which turns each
// "\n" into CR LF. Its buffer is larger than anything the writer hands over
// at once, so every piece reaches the file in one write at the flush.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../platform.h"

namespace platform {

const char* const reportLineEnd = "\n";

namespace {

constexpr std::size_t kStreamBufferBytes = 3 * 8192;

FILE* streamOf(ReportHandle handle) {
    return reinterpret_cast<FILE*>(handle.value);
}

}  // namespace

ReportHandle openReportFile(const char* path) {
    ReportHandle handle;
    FILE* stream = std::fopen(path, "wt");
    if (!stream) return handle;
    std::setvbuf(stream, nullptr, _IOFBF, kStreamBufferBytes);
    handle.value = reinterpret_cast<std::intptr_t>(stream);
    handle.open = true;
    return handle;
}

bool writeReportBytes(ReportHandle handle, const char* bytes, std::size_t count) {
    FILE* stream = streamOf(handle);
    const bool written = std::fwrite(bytes, 1, count, stream) == count;
    return std::fflush(stream) == 0 && written;
}

void closeReportFile(ReportHandle handle) {
    if (handle.isOpen()) std::fclose(streamOf(handle));
}

const char* describeLastError() {
    return std::strerror(errno);
}

}  // namespace platform
