// Which processors this process may run on, and the order workers take
// them in: one on each core first, cores in ascending order of their first
// logical processor, and an SMT sibling only once every core has one. The
// affinity set at start-up says which processors (taskset and cpuset
// cgroups narrow it); sysfs says which share a core. Without sysfs the
// affinity set's own order holds.
#include <sched.h>

#include <cstdio>
#include <cstring>

#include "../platform.h"

namespace platform {
namespace {

// The first processor of the core that `processor` belongs to, read from
// its thread_siblings_list ("2,6" or "2-3"); the processor itself when
// the file is missing.
int firstSiblingOf(int processor) {
    char path[96];
    std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/topology/thread_siblings_list",
                  processor);
    std::FILE* file = std::fopen(path, "r");
    if (!file) return processor;
    int first = processor;
    if (std::fscanf(file, "%d", &first) != 1) first = processor;
    std::fclose(file);
    return first;
}

// The quota of one cgroup in processors (cpu.max: "quota period", or "max"
// for none); 0 when none is set or the file cannot be read.
double quotaOfGroup(const char* group) {
    char path[600];
    std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/cpu.max", group);
    std::FILE* file = std::fopen(path, "r");
    if (!file) return 0.0;
    long quota = 0;
    long period = 0;
    const bool limited = std::fscanf(file, "%ld %ld", &quota, &period) == 2 && period > 0;
    std::fclose(file);
    return limited ? static_cast<double>(quota) / static_cast<double>(period) : 0.0;
}

// The process's cgroup (v2: the line "0::/path" of /proc/self/cgroup).
bool ownGroup(char* group, std::size_t size) {
    std::FILE* file = std::fopen("/proc/self/cgroup", "r");
    if (!file) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "0::", 3) != 0) continue;
        line[std::strcspn(line, "\n")] = '\0';
        std::snprintf(group, size, "%s", line + 3);
        found = true;
    }
    std::fclose(file);
    return found;
}

}  // namespace

void describeProcessorQuota(char* buffer, std::size_t size) {
    buffer[0] = '\0';
    char group[512];
    if (!ownGroup(group, sizeof group)) return;
    // The tightest quota of the group and the groups above it.
    double tightest = 0.0;
    for (;;) {
        const double quota = quotaOfGroup(std::strcmp(group, "/") == 0 ? "" : group);
        if (quota > 0.0 && (tightest == 0.0 || quota < tightest)) tightest = quota;
        char* slash = std::strrchr(group, '/');
        if (!slash || slash == group) {
            if (std::strcmp(group, "/") == 0) break;
            std::snprintf(group, sizeof group, "/");
            continue;
        }
        *slash = '\0';
    }
    if (tightest > 0.0)
        std::snprintf(buffer, size,
                      "A CPU quota (cpu.max) gives this process the time of %.2f processors; "
                      "workers beyond it share that time.",
                      tightest);
}

ProcessorPlacement availableProcessors() {
    ProcessorPlacement placement;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        placement.count = 1;
        placement.pinned = false;
        return placement;
    }
    int processors[kMostProcessors];
    int cores[kMostProcessors];
    int found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < kMostProcessors; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        processors[found] = cpu;
        cores[found] = firstSiblingOf(cpu);
        ++found;
    }
    // Round r takes the r-th available processor of each core, cores in
    // ascending order of their first logical processor.
    bool taken[kMostProcessors] = {};
    while (placement.count < found) {
        int lastCore = -1;
        for (;;) {
            int next = -1;
            for (int i = 0; i < found; ++i) {
                if (taken[i] || cores[i] <= lastCore) continue;
                if (next < 0 || cores[i] < cores[next]) next = i;
            }
            if (next < 0) break;
            taken[next] = true;
            lastCore = cores[next];
            placement.order[placement.count++] = processors[next];
        }
    }
    return placement;
}

}  // namespace platform
