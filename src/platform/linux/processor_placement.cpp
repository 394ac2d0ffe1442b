// Which processors this process may run on and how they share cores: the
// whole affinity set at start-up (taskset and cpuset cgroups narrow it),
// read into a set as large as the kernel asks for, so a host of any size is
// seen whole; sysfs says which processors share a core and how fast each
// core is. The order workers take them in is computed from that
// description by the code every system shares (placement_order.cpp).
#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../platform.h"
#include "../system.h"
#include "sysfs_topology.h"

namespace platform {
namespace {

// The kernel's own limit is at most 8192 processors today; twice that is
// tried before the set is given up.
constexpr int kLargestSetTried = 16384;

// The processors of the affinity set in ascending number, at most
// kMostProcessors of them; -1 when the system answers none.
int readAffinitySet(int* numbers) {
    for (int size = 1024; size <= kLargestSetTried; size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) return -1;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            int found = 0;
            for (int cpu = 0; cpu < size && found < kMostProcessors; ++cpu)
                if (CPU_ISSET_S(cpu, bytes, set)) numbers[found++] = cpu;
            CPU_FREE(set);
            return found;
        }
        const int reason = errno;
        CPU_FREE(set);
        if (reason != EINVAL) return -1;  // EINVAL: the set is too small
    }
    return -1;
}

}  // namespace

namespace system {

ProcessorTopology processorTopology() {
    static int numbers[kMostProcessors];
    const int found = readAffinitySet(numbers);
    if (found <= 0) {
        ProcessorTopology unpinned;
        unpinned.count = 1;
        unpinned.pinned = false;
        return unpinned;
    }
    return linux_system::readSysfsTopology("/sys/devices/system/cpu", numbers, found);
}

}  // namespace system

void describeProcessorQuota(char* buffer, std::size_t size) {
    buffer[0] = '\0';
    char membership[2048] = {};
    std::FILE* file = std::fopen("/proc/self/cgroup", "r");
    if (!file) return;
    const std::size_t read = std::fread(membership, 1, sizeof membership - 1, file);
    membership[read] = '\0';
    std::fclose(file);
    const double tightest = linux_system::tightestCpuQuota("/sys/fs/cgroup", membership);
    if (tightest > 0.0)
        std::snprintf(buffer, size,
                      "A CPU quota (cgroup cpu.max or cpu.cfs_quota_us) gives this process the "
                      "time of %.2f processors; workers beyond it share that time.",
                      tightest);
}

}  // namespace platform
