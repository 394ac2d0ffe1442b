#include <windows.h>

#include "../platform.h"
#include "../seam_state.h"

namespace platform {

std::int16_t readEscapeKeyState() {
    if (seam::state.readEscapeKeyState) return seam::state.readEscapeKeyState();
    return GetAsyncKeyState(VK_ESCAPE);
}

}  // namespace platform
