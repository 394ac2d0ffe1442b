// What sysfs says of the processors, read under a root that tests replace
// with a stand-in tree ("/sys/devices/system/cpu" on the system), and what
// the cgroup files say of a CPU quota.
#pragma once

#include <cstddef>

#include "../platform.h"

namespace platform::linux_system {

// The topology of the given processors (ascending numbers): each one's core
// (the first processor of its thread_siblings_list), package
// (topology/physical_package_id) and capacity (cpu_capacity, else
// cpufreq/cpuinfo_max_freq in kHz, else 0). A processor whose files are
// missing is a core of its own in package 0.
ProcessorTopology readSysfsTopology(const char* root, const int* numbers, int count);

// The tightest CPU quota, in processors, of the process's cgroup and the
// groups above it: cgroup v2's cpu.max, or v1's cpu.cfs_quota_us over
// cpu.cfs_period_us in the cpu controller's hierarchy. `cgroupRoot` is where
// the hierarchies are mounted ("/sys/fs/cgroup"), `membership` the text of
// /proc/self/cgroup. 0 when none is set.
double tightestCpuQuota(const char* cgroupRoot, const char* membership);

}  // namespace platform::linux_system
