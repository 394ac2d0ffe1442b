#include <windows.h>

#include "../platform.h"
#include "../seam_state.h"

namespace platform {

std::int64_t readCounter() {
    if (seam::state.readCounter) return seam::state.readCounter();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t counterFrequency() {
    if (seam::state.readCounter) return seam::state.counterFrequency;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

}  // namespace platform
