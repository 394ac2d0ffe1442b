/*
 * Gives the monotonic clock as one nanosecond count, so the frequency is constant: 2 s and 5 ns
 * read as 2000000005.
 */
#include <time.h>

#include "../platform.h"
#include "../system.h"

namespace platform {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

std::int64_t system::readCounter() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

std::int64_t system::counterFrequency() {
    return kNanosecondsPerSecond;
}

}  // namespace platform
