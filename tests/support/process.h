// Running the real binary (or any program) in a fresh directory per case,
// and reading what it leaves.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <utility>
#include <string>
#include <vector>

namespace cli {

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

struct result {
  int status = -1;        // exit status, or 128 + signal
  int signal = 0;         // the signal that ended it, 0 if it exited
  long peak_rss_kb = 0;   // largest resident set seen (started runs only)
  std::string out;        // standard output
  std::string err;        // standard error
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool exists(const std::string& path);

// A run record as the run that wrote it says while still going: `record`
// (of the finished run) with its state line set to a checkpoint of the
// first `vouched` bytes, its edge list's prefix. With no bytes vouched, as
// a record reads in the run's first moments, every line in the file is
// checked by rows scored again.
std::string running_record(const std::string& record, const std::string& vouched = "");
// In a child after fork: runs `words` (searched in PATH), or ends with 127.
[[noreturn]] void exec_words(const std::vector<std::string>& words);
// Names in a directory, sorted.
std::vector<std::string> listing(const std::string& dir);

// How a program is started.
struct launch {
  std::map<std::string, std::string> env;  // set on top of this process's
  rlim_t memory_limit = 0;                 // address space in bytes; 0: none
  std::string wrapper;                     // words before the program, e.g. "strace -f --"
};

// The binary as the first words of a shell command line, behind the words of
// KESTRAVIN_TEST_WRAPPER when set, for cases that run it from sh -c.
std::string binary_command();

// Whether the tests run under an emulator (KESTRAVIN_TEST_WRAPPER set, as the
// cross build sets it to qemu), where every run is some fifty times slower.
bool under_emulator();

inline launch with_env(std::map<std::string, std::string> env) {
  launch how;
  how.env = std::move(env);
  return how;
}
inline launch with_memory(rlim_t bytes) {
  launch how;
  how.memory_limit = bytes;
  return how;
}

class sandbox {
 public:
  sandbox();
  ~sandbox();
  sandbox(const sandbox&) = delete;
  sandbox& operator=(const sandbox&) = delete;
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& text) const { write_file(path(name), text); }
  std::string get(const std::string& name) const { return read_file(path(name)); }

  // Runs the binary with `args` in this directory and waits for it. The
  // words of KESTRAVIN_TEST_WRAPPER, when set (an emulator, say), go before
  // the binary, after `how.wrapper`.
  result run(const std::vector<std::string>& args, const launch& how = {}) const;
  // Runs any program (found on PATH) in this directory and waits for it.
  result exec(const std::vector<std::string>& words, const launch& how = {}) const;

  // Starts the binary without waiting, to signal it mid-run. The stop
  // signals get their default action, as in a shell on a terminal.
  pid_t start(const std::vector<std::string>& args, const launch& how = {}) const;
  // Waits for a started run, sampling its peak resident size meanwhile.
  result wait(pid_t pid) const;

 private:
  std::vector<std::string> binary_words(const std::vector<std::string>& args, const launch& how) const;
  pid_t spawn(const std::vector<std::string>& words, const launch& how) const;
  result collect(int wstatus) const;
  std::string dir_;
};

}  // namespace cli
