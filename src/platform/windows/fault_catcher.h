#pragma once

#include <windows.h>

namespace platform {

// Runs `execute`, whose one test instruction lies between the labels
// `begin` and `end`. A fault at `begin`, of any kind, resumes at `end`.
// Returns the exception code caught, or 0 when the instruction ran.
DWORD executeCatchingFaults(void (*execute)(), void* begin, void* end);

}  // namespace platform
