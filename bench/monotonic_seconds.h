// The bare loops' stopwatch: seconds of the monotonic clock, the clock the
// program's own Linux form reads.
#pragma once

#include <time.h>

inline double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}
