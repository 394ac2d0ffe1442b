// Priority on Linux: the process goes to nice -20 for the tick where the
// system permits it. Not SCHED_FIFO: the realtime throttle would stop the
// thread for about 50 ms in every second, inside the tick it should protect.
#include <sys/resource.h>

#include <cerrno>

#include "../platform.h"
#include "../system.h"

namespace platform {

constexpr int kHighestNice = -20;

SavedPriority system::raisePriority() {
    SavedPriority saved;
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) return saved;
    saved.processLevel = nice;
    saved.raised = setpriority(PRIO_PROCESS, 0, kHighestNice) == 0;
    return saved;
}

void system::restorePriority(const SavedPriority& saved) {
    if (saved.raised) setpriority(PRIO_PROCESS, 0, saved.processLevel);
}

}  // namespace platform
