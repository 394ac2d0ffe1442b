#include <windows.h>

#include "../platform.h"
#include "../system.h"

namespace platform {

std::int64_t system::readCounter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// 0 where the system has no such counter (the call fails on hardware
// without one before XP); start-up refuses then.
std::int64_t system::counterFrequency() {
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency)) return 0;
    return frequency.QuadPart;
}

}  // namespace platform
