// Starting the binary without waiting for it (to signal it mid-run) and
// waiting for it while watching its peak memory. The case directory is a
// cli::sandbox, as for every other run of the binary.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace fault {

// Under AddressSanitizer the binary reserves terabytes of shadow memory and
// replaces the allocator, so address-space limits and out-of-memory paths
// cannot be exercised as shipped.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Starts the binary in the sandbox's directory with stdout and stderr in
// .stdout/.stderr there. The stop signals get their default action, as in a
// shell on a terminal, whatever this test process inherited.
inline pid_t start(const cli::sandbox& box, const std::vector<std::string>& args, rlim_t memory_limit = 0) {
  const std::string out_path = box.path(".stdout"), err_path = box.path(".stderr");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(box.dir().c_str()) != 0) ::_exit(126);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int sig : {SIGINT, SIGTERM}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (memory_limit) {
      rlimit r{memory_limit, memory_limit};
      ::setrlimit(RLIMIT_AS, &r);
    }
    std::vector<std::string> words = {KESTRAVIN_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

struct ended {
  int status = -1;        // exit status, or 128 + signal
  int signal = 0;         // the signal that ended it, 0 if it exited
  long peak_rss_kb = 0;   // largest resident set seen, 0 if it ended too soon
  std::string out;        // standard output
};

// The process's high-water resident set so far (0 once it has exited).
inline long peak_rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Waits for the process, sampling its high-water mark meanwhile: the
// kernel's own account (wait4's ru_maxrss) would also count what the test
// process had resident when it forked.
inline ended wait(const cli::sandbox& box, pid_t pid) {
  int wstatus = 0;
  ended e;
  for (;;) {
    const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (done < 0) return e;
    e.peak_rss_kb = std::max(e.peak_rss_kb, peak_rss_kb(pid));
    ::usleep(2000);
  }
  e.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  e.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + e.signal;
  e.out = box.get(".stdout");
  return e;
}

}  // namespace fault
