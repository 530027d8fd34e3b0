#include "driver/run/cpus.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace kestravin {

namespace {

// A cgroup hierarchy as mounted: the part of it the mount shows (`shown`,
// "/" for the whole), and where.
struct cgroup_mount {
  bool v2;
  std::string shown;
  std::string at;
};

std::string under_root(const std::string& root, const std::string& path) {
  if (root.empty() || root == "/") return path;
  return (root.back() == '/' ? root.substr(0, root.size() - 1) : root) + path;
}

// mountinfo: "id parent major:minor root mount-point options... - type
// source super-options". Spaces in paths are escaped as \040, which no
// cgroup mount of interest has.
std::vector<cgroup_mount> cgroup_mounts(const cpu_sources& from) {
  std::vector<cgroup_mount> found;
  std::ifstream info(from.proc_self + "/mountinfo");
  for (std::string line; std::getline(info, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, shown, at, word;
    if (!(fields >> id >> parent >> device >> shown >> at)) continue;
    while (fields >> word && word != "-") {
    }
    std::string type, source, super;
    if (!(fields >> type >> source >> super)) continue;
    if (type == "cgroup2") {
      found.push_back({true, shown, under_root(from.root, at)});
    } else if (type == "cgroup" && (',' + super + ',').find(",cpu,") != std::string::npos) {
      found.push_back({false, shown, under_root(from.root, at)});
    }
  }
  if (found.empty()) {
    // No mountinfo to read: the places systemd and Docker mount them.
    found.push_back({true, "/", under_root(from.root, "/sys/fs/cgroup")});
    found.push_back({false, "/", under_root(from.root, "/sys/fs/cgroup/cpu")});
  }
  return found;
}

// The directory of cgroup `path` under a mount that shows `shown`, or ""
// when the mount does not reach it.
std::string directory_of(const cgroup_mount& m, const std::string& path) {
  if (m.shown == "/") return m.at + (path == "/" ? "" : path);
  if (path == m.shown) return m.at;
  if (path.compare(0, m.shown.size(), m.shown) == 0 && path.size() > m.shown.size() && path[m.shown.size()] == '/')
    return m.at + path.substr(m.shown.size());
  return "";
}

}  // namespace

double cgroup_cpu_quota(const cpu_sources& from) {
  double best = 0;
  auto consider = [&best](double quota, double period) {
    if (quota > 0 && period > 0 && (best == 0 || quota / period < best)) best = quota / period;
  };
  const std::vector<cgroup_mount> mounts = cgroup_mounts(from);
  std::ifstream self(from.proc_self + "/cgroup");
  for (std::string line; std::getline(self, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
    const bool v1_cpu = (',' + controllers + ',').find(",cpu,") != std::string::npos;
    if (!v2 && !v1_cpu) continue;
    for (const auto& m : mounts) {
      if (m.v2 != v2) continue;
      // Walk from the process's own group up to the top the mount shows.
      for (std::string path = line.substr(second + 1);;) {
        const std::string dir = directory_of(m, path);
        if (dir.empty()) break;
        if (v2) {
          std::ifstream max(dir + "/cpu.max");
          std::string quota;
          double period = 0;
          if (max >> quota >> period && quota != "max") consider(std::atof(quota.c_str()), period);
        } else {
          std::ifstream q(dir + "/cpu.cfs_quota_us"), p(dir + "/cpu.cfs_period_us");
          double quota = 0, period = 0;
          if (q >> quota && p >> period) consider(quota, period);
        }
        if (path.empty() || path == "/") break;
        const size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
      }
    }
  }
  return best;
}

int32_t usable_cpus(const cpu_sources& from) {
  int32_t cpus = 0;
#if defined(__linux__) && defined(CPU_COUNT)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
#endif
  if (cpus <= 0) cpus = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  if (const double quota = cgroup_cpu_quota(from); quota > 0)
    cpus = std::min(cpus, std::max(1, static_cast<int32_t>(std::ceil(quota))));
  return cpus;
}

}  // namespace kestravin
