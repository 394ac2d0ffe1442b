#pragma once

#include <windows.h>

namespace platform {

// Runs `execute`, whose one test instruction lies between the labels
// `begin` and `end`. A fault at `begin`, of any kind, resumes at `end`.
// Returns the exception code caught, or 0 when the instruction ran.
DWORD executeCatchingFaults(void (*execute)(), void* begin, void* end);

#if !defined(_WIN64)
// The same with the handler in a structured-exception frame of its own on
// the FS:[0] chain, the way taken where vectored handlers are missing. The
// chain is as before when it returns.
DWORD executeCatchingFaultsInOwnFrame(void (*execute)(), void* begin, void* end);
#endif

}  // namespace platform
