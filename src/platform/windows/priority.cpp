// A tick runs in the realtime priority class at time-critical thread
// priority; both come back afterwards. A refusal is not an error. With
// workers the main thread takes the class around the tick and each worker
// its own thread priority.
#include <windows.h>

#include "../platform.h"
#include "../system.h"

namespace platform {

SavedPriority system::raiseProcessPriority() {
    SavedPriority saved;
    HANDLE process = GetCurrentProcess();
    saved.processLevel = static_cast<int>(GetPriorityClass(process));
    SetPriorityClass(process, REALTIME_PRIORITY_CLASS);
    saved.raised = true;
    return saved;
}

void system::restoreProcessPriority(const SavedPriority& saved) {
    if (saved.raised) SetPriorityClass(GetCurrentProcess(), static_cast<DWORD>(saved.processLevel));
}

SavedPriority system::raiseThreadPriority() {
    SavedPriority saved;
    HANDLE thread = GetCurrentThread();
    saved.threadLevel = GetThreadPriority(thread);
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    saved.raised = true;
    return saved;
}

void system::restoreThreadPriority(const SavedPriority& saved) {
    if (saved.raised) SetThreadPriority(GetCurrentThread(), saved.threadLevel);
}

// The class first, then the thread; back in the opposite order.
SavedPriority system::raisePriority() {
    SavedPriority saved = system::raiseProcessPriority();
    saved.threadLevel = system::raiseThreadPriority().threadLevel;
    return saved;
}

void system::restorePriority(const SavedPriority& saved) {
    system::restoreThreadPriority(saved);
    system::restoreProcessPriority(saved);
}

}  // namespace platform
