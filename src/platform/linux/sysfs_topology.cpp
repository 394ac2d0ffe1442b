/*
 * Builds the processor topology and the CPU quota from small text files, one value at a time. A
 * file that cannot be read gives a fallback instead of an error, so both results are usable on
 * systems that lack some of the files. For the quota, each line of the membership text picks a
 * hierarchy, the group's path is walked up to the root, and the smallest positive quota wins.
 * Throughout, a quota of 0 means none.
 */
#include "sysfs_topology.h"

#include <cstdio>
#include <cstring>

namespace platform::linux_system {
namespace {

// The first number in a file, or `fallback` when it is missing or holds none.
long firstNumberIn(const char* path, long fallback) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return fallback;
    long value = fallback;
    // Text that is no number, or an empty file, counts like a missing one.
    if (std::fscanf(file, "%ld", &value) != 1) value = fallback;
    std::fclose(file);
    return value;
}

long numberOfProcessorFile(const char* root, int processor, const char* name, long fallback) {
    char path[512];
    std::snprintf(path, sizeof path, "%s/cpu%d/%s", root, processor, name);
    return firstNumberIn(path, fallback);
}

// cpu_capacity where the system weighs its cores (ARM64, hybrid x86 on
// newer kernels), else the highest frequency the core reaches.
int capacityOf(const char* root, int processor) {
    const long capacity = numberOfProcessorFile(root, processor, "cpu_capacity", -1);
    // A capacity of 0 is taken as read; just the fallback -1 leads on to the frequency.
    if (capacity >= 0) return static_cast<int>(capacity);
    const long kilohertz = numberOfProcessorFile(root, processor, "cpufreq/cpuinfo_max_freq", 0);
    // A frequency that would not fit an int becomes 0, the same as an unknown one.
    return kilohertz > 0 && kilohertz < 0x7fffffffL ? static_cast<int>(kilohertz) : 0;
}

// v2: cpu.max ("quota period", or "max period" for none).
double quotaOfV2Group(const char* root, const char* group) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s%s/cpu.max", root, group);
    std::FILE* file = std::fopen(path, "r");
    if (!file) return 0.0;
    long quota = 0;
    long period = 0;
    // "150000 100000" gives 1.5 processors; "max 100000" fails at the first number, so no limit is
    // found.
    const bool limited = std::fscanf(file, "%ld %ld", &quota, &period) == 2 && period > 0;
    std::fclose(file);
    return limited && quota > 0 ? static_cast<double>(quota) / static_cast<double>(period) : 0.0;
}

// v1: cpu.cfs_quota_us (-1 for none) over cpu.cfs_period_us.
double quotaOfV1Group(const char* hierarchy, const char* group) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s%s/cpu.cfs_quota_us", hierarchy, group);
    // A missing quota file reads as -1, the value for no limit, and a missing period as 0, which
    // also rules out the division.
    const long quota = firstNumberIn(path, -1);
    std::snprintf(path, sizeof path, "%s%s/cpu.cfs_period_us", hierarchy, group);
    const long period = firstNumberIn(path, 0);
    return quota > 0 && period > 0 ? static_cast<double>(quota) / static_cast<double>(period) : 0.0;
}

// The tightest quota of `group` and every group above it.
double tightestAlongPath(const char* base, const char* ownGroup, bool v2) {
    char group[512];
    std::snprintf(group, sizeof group, "%s", ownGroup);
    double tightest = 0.0;
    for (;;) {
        // The root group adds nothing to the base, so its file is base/cpu.max without a doubled
        // slash.
        const char* asked = std::strcmp(group, "/") == 0 ? "" : group;
        const double quota = v2 ? quotaOfV2Group(base, asked) : quotaOfV1Group(base, asked);
        // The test for 0 lets the first quota found in; after that just a smaller one replaces it.
        if (quota > 0.0 && (tightest == 0.0 || quota < tightest)) tightest = quota;
        if (std::strcmp(group, "/") == 0 || group[0] == '\0') break;
        char* slash = std::strrchr(group, '/');
        // Cuts the last component: "/a/b" becomes "/a", then "/", which is asked once before the
        // loop ends.
        if (!slash || slash == group)
            std::snprintf(group, sizeof group, "/");
        else
            *slash = '\0';
    }
    return tightest;
}

// Whether the comma-separated controller list of a v1 line names "cpu".
bool namesCpuController(const char* controllers, std::size_t length) {
    const char* at = controllers;
    const char* end = controllers + length;
    while (at < end) {
        const char* comma = static_cast<const char*>(std::memchr(at, ',', end - at));
        const char* wordEnd = comma ? comma : end;
        // The length must match too, so "cpuset" and "cpuacct" are not taken for "cpu".
        if (wordEnd - at == 3 && std::strncmp(at, "cpu", 3) == 0) return true;
        at = wordEnd + 1;
    }
    return false;
}

}  // namespace

ProcessorTopology readSysfsTopology(const char* root, const int* numbers, int count) {
    ProcessorTopology topology;
    // Numbers beyond kMostProcessors are dropped, which keeps the writes inside the array.
    for (int i = 0; i < count && i < kMostProcessors; ++i) {
        Processor& processor = topology.processors[topology.count++];
        processor.number = numbers[i];
        // Reading stops at the first non-digit, so "2,6" and "2-3" both give 2, and siblings share
        // one core number.
        processor.core = static_cast<int>(
            numberOfProcessorFile(root, numbers[i], "topology/thread_siblings_list", numbers[i]));
        processor.package = static_cast<int>(
            numberOfProcessorFile(root, numbers[i], "topology/physical_package_id", 0));
        processor.capacity = capacityOf(root, numbers[i]);
    }
    return topology;
}

double tightestCpuQuota(const char* cgroupRoot, const char* membership) {
    double tightest = 0.0;
    const char* line = membership;
    while (line && *line) {
        const char* end = std::strchr(line, '\n');
        const std::size_t length = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
        // "id:controllers:path"
        const char* first = static_cast<const char*>(std::memchr(line, ':', length));
        // The search is bounded by the line's length, so a malformed line cannot borrow a colon
        // from the next one.
        const char* second =
            first ? static_cast<const char*>(std::memchr(first + 1, ':', line + length - first - 1))
                  : nullptr;
        if (second) {
            char path[512];
            // The path is not terminated inside the text, so the precision ends the copy at the
            // line's end.
            std::snprintf(path, sizeof path, "%.*s", static_cast<int>(line + length - second - 1),
                          second + 1);
            const std::size_t controllersLength = static_cast<std::size_t>(second - first - 1);
            double quota = 0.0;
            // "0::/a" is the v2 line: id 0 and an empty controller list.
            if (controllersLength == 0 && std::strncmp(line, "0:", 2) == 0) {
                quota = tightestAlongPath(cgroupRoot, path, true);
            } else if (namesCpuController(first + 1, controllersLength)) {
                // Mounted as "cpu,cpuacct" (with a "cpu" link) on most systems.
                char hierarchy[600];
                std::snprintf(hierarchy, sizeof hierarchy, "%s/%.*s", cgroupRoot,
                              static_cast<int>(controllersLength), first + 1);
                quota = tightestAlongPath(hierarchy, path, false);
                // Also reached when the group has no limit; the second walk then finds 0 again.
                if (quota == 0.0) {
                    std::snprintf(hierarchy, sizeof hierarchy, "%s/cpu", cgroupRoot);
                    quota = tightestAlongPath(hierarchy, path, false);
                }
            }
            if (quota > 0.0 && (tightest == 0.0 || quota < tightest)) tightest = quota;
        }
        // A last line without a newline ends the loop.
        line = end ? end + 1 : nullptr;
    }
    return tightest;
}

}  // namespace platform::linux_system
