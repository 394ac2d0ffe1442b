// A tick runs in the realtime priority class at time-critical thread
// priority; both come back afterwards. A refusal is not an error.
#include <windows.h>

#include "../platform.h"
#include "../system.h"

namespace platform {

SavedPriority system::raisePriority() {
    SavedPriority saved;
    HANDLE process = GetCurrentProcess();
    HANDLE thread = GetCurrentThread();
    saved.processLevel = static_cast<int>(GetPriorityClass(process));
    saved.threadLevel = GetThreadPriority(thread);
    SetPriorityClass(process, REALTIME_PRIORITY_CLASS);
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    saved.raised = true;
    return saved;
}

void system::restorePriority(const SavedPriority& saved) {
    if (!saved.raised) return;
    SetThreadPriority(GetCurrentThread(), saved.threadLevel);
    SetPriorityClass(GetCurrentProcess(), static_cast<DWORD>(saved.processLevel));
}

}  // namespace platform
