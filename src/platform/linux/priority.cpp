// Priority on Linux: the thread that runs the kernel goes to nice -20 for
// the tick where the system permits it; nice belongs to each thread, so a
// run with workers raises each worker and leaves the process alone. Not
// SCHED_FIFO: the realtime throttle would stop the thread for about 50 ms
// in every second, inside the tick it should protect.
#include <sys/resource.h>

#include <cerrno>

#include "../platform.h"
#include "../system.h"

namespace platform {

constexpr int kHighestNice = -20;

SavedPriority system::raiseThreadPriority() {
    SavedPriority saved;
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) return saved;
    saved.processLevel = nice;
    saved.raised = setpriority(PRIO_PROCESS, 0, kHighestNice) == 0;
    return saved;
}

void system::restoreThreadPriority(const SavedPriority& saved) {
    if (saved.raised) setpriority(PRIO_PROCESS, 0, saved.processLevel);
}

SavedPriority system::raiseProcessPriority() {
    return SavedPriority{};
}

void system::restoreProcessPriority(const SavedPriority&) {}

SavedPriority system::raisePriority() {
    return system::raiseThreadPriority();
}

void system::restorePriority(const SavedPriority& saved) {
    system::restoreThreadPriority(saved);
}

}  // namespace platform
