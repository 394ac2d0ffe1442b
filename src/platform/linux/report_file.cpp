// The report on Linux: a plain file written with write(2). The writer above
// hands over whole lines only, and this adds no buffering of its own, so
// what reaches the file is always a sequence of complete lines.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../platform.h"

namespace platform {

const char* const reportLineEnd = "\r\n";

ReportHandle openReportFile(const char* path) {
    ReportHandle handle;
    handle.value = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    handle.open = handle.value >= 0;
    return handle;
}

bool writeReportBytes(ReportHandle handle, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t written = write(static_cast<int>(handle.value), bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

void closeReportFile(ReportHandle handle) {
    if (handle.isOpen()) close(static_cast<int>(handle.value));
}

const char* describeLastError() {
    return std::strerror(errno);
}

}  // namespace platform
