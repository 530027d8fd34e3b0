/*
 * Runs a program in a temporary directory and gathers how it ended and what it printed. A run
 * forks, points both output streams at files in that directory and execs; once the child has
 * ended, the files are read back and removed. Starting and waiting can also be separate calls, and
 * that wait polls so that it can sample memory. Runs in one sandbox share the two capture files,
 * so a started run must be waited for before the next begins.
 */
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "driver/io/digest.h"

#ifndef KESTRAVIN_BINARY
#define KESTRAVIN_BINARY "Kestravin"
#endif

namespace cli {

namespace {

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The high-water resident set so far (0 once the process has exited).
long peak_rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // atol skips the blanks after the six-character label and stops at the unit: "VmHWM:  5120 kB"
  // gives 5120.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  // The runner's own capture files are not the program's doing.
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& n) { return n == ".stdout" || n == ".stderr"; }),
              names.end());
  return names;
}

std::string binary_command() {
  const char* emulator = std::getenv("KESTRAVIN_TEST_WRAPPER");
  return (emulator && *emulator ? std::string(emulator) + " " : std::string()) + KESTRAVIN_BINARY;
}

bool under_emulator() {
  const char* emulator = std::getenv("KESTRAVIN_TEST_WRAPPER");
  return emulator && *emulator;
}

sandbox::sandbox() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/kestravin-test-XXXXXX";
  const char* made = ::mkdtemp(tmpl);
  // An empty dir_ marks a failed mkdtemp and keeps the destructor from running rm.
  dir_ = made ? made : "";
}

sandbox::~sandbox() {
  if (!dir_.empty() && !std::getenv("KESTRAVIN_KEEP_TEST_DIRS"))
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
}

std::vector<std::string> sandbox::binary_words(const std::vector<std::string>& args, const launch& how) const {
  std::vector<std::string> words = words_of(how.wrapper);
  if (const char* emulator = std::getenv("KESTRAVIN_TEST_WRAPPER"))
    for (const auto& w : words_of(emulator)) words.push_back(w);
  words.push_back(KESTRAVIN_BINARY);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

pid_t sandbox::spawn(const std::vector<std::string>& words, const launch& how) const {
  const std::string out_path = path(".stdout"), err_path = path(".stderr");
  const pid_t pid = ::fork();
  // The parent leaves here, with -1 if the fork failed; everything below runs in the child, which
  // must end in exec or _exit.
  if (pid != 0) return pid;
  if (::chdir(dir_.c_str()) != 0) ::_exit(126);
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // Ignored signals and the blocked mask survive exec, so a test runner that ignores SIGINT would
  // otherwise pass that on to the program.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const auto& [k, v] : how.env) ::setenv(k.c_str(), v.c_str(), 1);
  if (how.memory_limit) {
    rlimit r{how.memory_limit, how.memory_limit};
    ::setrlimit(RLIMIT_AS, &r);
  }
  exec_words(words);
}

void exec_words(const std::vector<std::string>& words) {
  // execvp takes mutable char pointers, so argv points into this copy, which must stay unchanged
  // until the exec.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

result sandbox::collect(int wstatus) const {
  result r;
  r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  // A run killed by SIGTERM (15) gives signal 15 and status 143, as a shell reports it.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + r.signal;
  r.out = read_file(path(".stdout"));
  r.err = read_file(path(".stderr"));
  ::unlink(path(".stdout").c_str());
  ::unlink(path(".stderr").c_str());
  return r;
}

result sandbox::exec(const std::vector<std::string>& words, const launch& how) const {
  const pid_t pid = spawn(words, how);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return collect(wstatus);
}

result sandbox::run(const std::vector<std::string>& args, const launch& how) const {
  return exec(binary_words(args, how), how);
}

pid_t sandbox::start(const std::vector<std::string>& args, const launch& how) const {
  return spawn(binary_words(args, how), how);
}

// The kernel's own account (wait4's ru_maxrss) would also count what the
// test process had resident when it forked, hence the sampling.
result sandbox::wait(pid_t pid) const {
  int wstatus = 0;
  long peak = 0;
  for (;;) {
    // WNOHANG returns 0 while the child runs. Sampling comes only after that, so the pid has not
    // been reaped and cannot belong to another process; a child that exits in between reads as 0,
    // which max ignores.
    const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (done < 0) return result{};
    peak = std::max(peak, peak_rss_kb(pid));
    ::usleep(2000);
  }
  result r = collect(wstatus);
  r.peak_rss_kb = peak;
  return r;
}

std::string running_record(const std::string& record, const std::string& vouched) {
  kestravin::content_digest digest;
  digest.add(vouched.data(), vouched.size());
  // Cuts at the last "state: ", so that line must come last in the record: whatever follows it is
  // dropped.
  return record.substr(0, record.rfind("state: ")) + "state: running, " + std::to_string(vouched.size()) +
         " bytes, digest " + digest.hex() + "\n";
}

}  // namespace cli
