// Runs the real binary in a fresh directory and captures what it leaves.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace cli {

// Each test gets its own temporary directory, fills it with input files, runs a program there and
// compares the captured streams and leftover files. Running the binary prefixes its path to the
// arguments and passes them to the general launcher, which forks, redirects both streams to files,
// waits, then reads them back. The directory lasts as long as its sandbox object, so files from
// one run are there for the next.
struct result {
  int status = -1;       // exit status, or 128 + signal
  std::string out;       // standard output
  std::string err;       // standard error
};

// A file that cannot be opened reads as an empty string, just like an empty file; use exists() to
// tell them apart.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
inline bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Names in a directory, sorted.
inline std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list. Dot files other than "." and ".." are
  // listed.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class sandbox {
 public:
  sandbox() {
    char tmpl[] = "/tmp/kestravin-cli-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    dir_ = made ? made : "";
  }
  ~sandbox() {
    // Setting KESTRAVIN_KEEP_TEST_DIRS to any value, even an empty one, keeps the directory for
    // inspection.
    if (!dir_.empty() && !std::getenv("KESTRAVIN_KEEP_TEST_DIRS"))
      (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& text) const { write_file(path(name), text); }
  std::string get(const std::string& name) const { return read_file(path(name)); }

  // Runs the binary with `args` in this directory, behind `wrapper` (words
  // such as "strace -f --") when given; `memory_limit` bytes of address space
  // when non-zero.
  result run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
             rlim_t memory_limit = 0, const std::string& wrapper = "") const {
    std::vector<std::string> full;
    std::istringstream words(wrapper);
    // Splits on white space alone, with no quoting: "strace -f --" puts three words before the
    // binary.
    for (std::string w; words >> w;) full.push_back(w);
    full.push_back(KESTRAVIN_BINARY);
    full.insert(full.end(), args.begin(), args.end());
    return exec(full, env, memory_limit);
  }

  // Runs any program (found on PATH) in this directory.
  result exec(std::vector<std::string> argv_words, const std::map<std::string, std::string>& env = {},
              rlim_t memory_limit = 0) const {
    // Files rather than pipes, so a child with much output cannot block while the parent waits.
    const std::string out_path = path(".stdout"), err_path = path(".stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      // Set in the child, so the test process keeps its own limit.
      if (memory_limit) {
        rlimit r{memory_limit, memory_limit};
        ::setrlimit(RLIMIT_AS, &r);
      }
      std::vector<char*> argv;
      for (auto& a : argv_words) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    result r;
    // SIGKILL (9) gives 137, which a plain exit with 137 would also give; 126 and 127 can come
    // from a failed chdir or exec above.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // Read after the wait, when the child's output is complete, then unlinked so that listing()
    // does not show the capture files.
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    ::unlink(out_path.c_str());
    ::unlink(err_path.c_str());
    return r;
  }

 private:
  std::string dir_;
};

}  // namespace cli
