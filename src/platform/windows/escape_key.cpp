/*
 * Polls the Escape key without the message queue.
 */
#include <windows.h>

#include "../platform.h"
#include "../system.h"

namespace platform {

// Negative while the key is held down.
std::int16_t system::readEscapeKeyState() {
    return GetAsyncKeyState(VK_ESCAPE);
}

}  // namespace platform
