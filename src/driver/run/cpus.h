// How many CPUs this process may use: its affinity mask, bounded by the CPU
// quota of its cgroup and every parent.
#pragma once

#include <cstdint>
#include <string>

namespace kestravin {

// Where the kernel's views are found: "/proc/self" and "/" in a run; a
// fixture tree in tests. Mount points read from mountinfo are taken under
// `root`.
struct cpu_sources {
  std::string proc_self = "/proc/self";
  std::string root = "/";
};

// The tightest CPU quota (in CPUs) of the process's cgroup and its parents,
// cgroup v2 and v1's cpu controller alike, or 0 when none is set.
double cgroup_cpu_quota(const cpu_sources& from);

// The affinity mask's CPU count (the machine's where there is no mask),
// bounded by the quota rounded up, at least 1.
int32_t usable_cpus(const cpu_sources& from = cpu_sources());

}  // namespace kestravin
