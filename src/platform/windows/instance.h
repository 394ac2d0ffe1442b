#pragma once

#include <windows.h>

namespace platform {

// The module instance the entry point received, for the window class.
extern HINSTANCE programInstance;

}  // namespace platform
