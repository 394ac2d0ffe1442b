#pragma once

#include <windows.h>

namespace platform {

// A kernel32 function that not every Windows has, looked up at run time so
// that the program still loads where it is missing; null there.
template <typename Function>
Function kernelFunction(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC found = kernel ? GetProcAddress(kernel, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

}  // namespace platform
