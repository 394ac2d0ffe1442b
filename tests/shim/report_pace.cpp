// Preloaded into the built program (LD_PRELOAD) to set the pace of its run
// from outside, so that a test sees in seconds what a user sees after
// minutes. The program itself is not changed.
//
//   KORVANTBUS_CLOCK_RATE=n    the monotonic clock runs n times as fast from
//                              the program's first reading on
//   KORVANTBUS_WRITE_PAUSE=f   after every write to a file (descriptor 3 and
//                              up) one byte is appended to file f, then the
//                              program waits 200 ms before it goes on
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::int64_t nanoseconds(const timespec& t) {
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) {
    static const auto real = next<int (*)(clockid_t, timespec*)>("clock_gettime");
    static const char* rateText = std::getenv("KORVANTBUS_CLOCK_RATE");
    static std::int64_t origin = -1;
    const int result = real(clock, now);
    if (result != 0 || clock != CLOCK_MONOTONIC || !rateText) return result;
    const std::int64_t at = nanoseconds(*now);
    if (origin < 0) origin = at;
    const std::int64_t paced = origin + (at - origin) * std::atoi(rateText);
    now->tv_sec = paced / 1000000000;
    now->tv_nsec = paced % 1000000000;
    return result;
}

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
    const ssize_t written = syscall(SYS_write, fd, bytes, count);
    static const char* marker = std::getenv("KORVANTBUS_WRITE_PAUSE");
    if (fd < 3 || !marker) return written;
    const int markerFd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, marker, O_WRONLY | O_CREAT | O_APPEND, 0644));
    if (markerFd >= 0) {
        syscall(SYS_write, markerFd, "w", 1);
        syscall(SYS_close, markerFd);
    }
    const timespec pause = {0, 200000000};
    nanosleep(&pause, nullptr);
    return written;
}
