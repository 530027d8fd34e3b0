// Faults a run meets in the field: files that cannot be opened, read, created,
// written or closed, and single system calls failing (injected with strace).
// Each case runs the real binary in a fresh directory and checks its status,
// its message, the input (never modified) and what is left of the edge list.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "generators.h"
#include "process.h"

namespace {

struct workload {
  std::string text;
  std::string cutoff;
};

// Quick, well under one read block.
const workload& small_list() {
  static const workload w{gen::edge_list(1, 60, 20, 80), "20"};
  return w;
}
// Several read blocks: a long line that the cut-off prunes against every
// other, then short lines with edges, so the run stays quick.
const workload& big_list() {
  static const workload w = [] {
    gen::rng rng(2);
    return workload{gen::random_sequence(rng, 3u << 20, gen::bases) + "\n" + gen::edge_list(2, 60, 20, 80), "20"};
  }();
  return w;
}
// Several megabytes of edges, written in more than one block.
const workload& many_edges() {
  static const workload w{gen::edge_list(3, 900, 4, 12), "-100"};
  return w;
}
// Hours of comparison: only a run that never starts comparing ends soon.
const workload& endless() {
  static const workload w = [] {
    gen::rng rng(4);
    std::string text;
    for (int k = 0; k < 60; ++k) text += gen::random_sequence(rng, 60000, gen::bases) + "\n";
    return workload{text, "-2147483648"};
  }();
  return w;
}

// Every case runs under a CPU-time limit: a run that compares when it
// should have stopped is killed (SIGXCPU) instead of hanging the suite.
const std::string cpu_guard = "prlimit --cpu=60 ";

// The leak checker cannot run under a tracer; it has nothing to do with
// what these cases check.
std::map<std::string, std::string> traced_env() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
}

// strace that can trace our children and inject errors (it needs ptrace).
bool can_inject() {
  static const bool ok = [] {
    cli::sandbox box;
    const auto r = box.run({"--version"}, cli::launch{traced_env(), 0, "strace -f -qq -o /dev/null -P /nonexistent -e inject=read:error=EIO"});
    return r.status == 0 && r.out.rfind("Kestravin ", 0) == 0;
  }();
  return ok;
}

enum class left { absent, untouched, complete, whole_lines, cut_at_limit };
enum class output_kind { file, directory, device };

// One fault, by named steps: fault_case("name").input(small_list).says(...)
struct fault_case {
  explicit fault_case(const char* what) : name(what) {}
  fault_case& input(const workload& (*w)()) { list = w; return *this; }
  fault_case& threads(const char* t) { thread_count = t; return *this; }
  fault_case& input_is_directory() { input_directory = true; return *this; }
  fault_case& no_input() { input_missing = true; return *this; }
  fault_case& output(const std::string& path, output_kind kind = output_kind::file) {
    output_path = path;
    output_type = kind;
    return *this;
  }
  fault_case& output_exists() { output_before = true; return *this; }
  // strace -e inject=WHAT on the input or the output file.
  fault_case& inject(const std::string& what, bool on_input) {
    injection = what;
    inject_on_input = on_input;
    return *this;
  }
  fault_case& ends(int exit_status, const std::string& message) {
    status = exit_status;
    says = message;
    return *this;
  }
  fault_case& leaves(left what) { output_left = what; return *this; }
  // Files may not grow past `bytes` (RLIMIT_FSIZE, as `ulimit -f` sets it).
  fault_case& file_size_limit(long bytes) { size_limit = bytes; return *this; }
  // The edge list goes to a file system of 1000 KiB, mounted for the case;
  // the limit then is what it holds.
  fault_case& on_small_file_system() {
    small_fs = true;
    fs_limit = 1000 * 1024;
    return *this;
  }

  const char* name;
  const workload& (*list)() = nullptr;
  const char* thread_count = "1";
  bool input_directory = false, input_missing = false;
  std::string output_path = "out.dat";
  output_kind output_type = output_kind::file;
  bool output_before = false;
  std::string injection;
  bool inject_on_input = false;
  int status = 0;
  std::string says;
  left output_left = left::absent;
  long size_limit = 0;
  bool small_fs = false;
  long fs_limit = 0;
};

// A tmpfs of 1000 KiB (a limit that falls inside a line of many_edges)
// mounted on `dir` for as long as it lives.
struct small_mount {
  explicit small_mount(const std::string& where) : dir(where) {
    mounted = ::mkdir(dir.c_str(), 0755) == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1000k") == 0;
  }
  ~small_mount() {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
  std::string dir;
  bool mounted = false;
};

bool can_mount() {
  static const bool ok = [] {
    if (::geteuid() != 0) return false;
    cli::sandbox box;
    return small_mount(box.path("probe")).mounted;
  }();
  return ok;
}

const std::string keep = "earlier content\n";

void run_case(const fault_case& c) {
  SCOPED_TRACE(c.name);
  cli::sandbox box;
  const workload& w = c.list();
  std::string full;
  if (c.output_left == left::complete || c.output_left == left::whole_lines || c.output_left == left::cut_at_limit) {
    box.put("in.dat", w.text);
    ASSERT_EQ(box.run({"-t", c.thread_count, "in.dat", "full.dat", w.cutoff}).status, 0);
    full = box.get("full.dat");
    ::unlink(box.path("full.dat").c_str());
  }
  if (c.input_directory) {
    ASSERT_EQ(::mkdir(box.path("in.dat").c_str(), 0755), 0);
  } else if (!c.input_missing) {
    box.put("in.dat", w.text);
  }
  if (c.output_type == output_kind::directory) {
    ASSERT_EQ(::mkdir(box.path(c.output_path).c_str(), 0755), 0);
  }
  std::unique_ptr<small_mount> small;
  if (c.small_fs) {
    small = std::make_unique<small_mount>(box.path("small"));
    ASSERT_TRUE(small->mounted);
  }
  if (c.output_before) box.put(c.output_path, keep);

  cli::launch how;
  how.wrapper = cpu_guard;
  if (c.size_limit) how.wrapper += "prlimit --fsize=" + std::to_string(c.size_limit) + " ";
  if (!c.injection.empty()) {
    const std::string file = c.inject_on_input ? "in.dat" : c.output_path;
    // Both spellings: strace matches open calls by the name as given, reads
    // and writes by the descriptor's absolute path.
    how.wrapper += "strace -f -qq -o /dev/null -P " + file + " -P " + box.path(file) + " -e inject=" + c.injection;
    how.env = traced_env();
  }
  const auto r = box.run({"-t", c.thread_count, "in.dat", c.output_path, w.cutoff}, how);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.says);
  if (c.input_directory) {
    EXPECT_TRUE(cli::listing(box.path("in.dat")).empty());
  } else if (!c.input_missing) {
    EXPECT_TRUE(box.get("in.dat") == w.text) << "the input was modified";
  }
  if (c.output_type != output_kind::file) return;
  switch (c.output_left) {
    case left::absent:
      EXPECT_FALSE(cli::exists(box.path(c.output_path)));
      break;
    case left::untouched:
      EXPECT_EQ(box.get(c.output_path), keep);
      break;
    case left::complete:
      EXPECT_TRUE(box.get(c.output_path) == full) << "the edge list differs from a run without the fault";
      break;
    case left::whole_lines: {
      ASSERT_TRUE(cli::exists(box.path(c.output_path)));
      const std::string got = box.get(c.output_path);
      EXPECT_LT(got.size(), full.size());
      EXPECT_TRUE(full.compare(0, got.size(), got) == 0) << "not a prefix of the full edge list";
      EXPECT_TRUE(got.empty() || got.back() == '\n') << "ends in part of a line";
      break;
    }
    case left::cut_at_limit: {
      // Every whole line that fits under the limit, and nothing more.
      // On the small file system the run record beside the edge list
      // holds one page of it.
      const long limit = c.small_fs ? c.fs_limit - ::sysconf(_SC_PAGESIZE) : c.size_limit;
      const size_t lf = full.rfind('\n', static_cast<size_t>(limit) - 1);
      const std::string got = box.get(c.output_path);
      EXPECT_EQ(got.size(), lf + 1);
      EXPECT_TRUE(got == full.substr(0, lf + 1)) << "not the whole lines under the limit";
      break;
    }
  }
}

const char* const no_space = "No space left on device";

TEST(Faults, UnusableFiles) {
  const fault_case cases[] = {
      fault_case("no input: the old message, status 1, output untouched").input(small_list).no_input()
          .output_exists().ends(1, "can't open!").leaves(left::untouched),
      fault_case("input is a directory").input(small_list).input_is_directory()
          .ends(1, "can't read in.dat: Is a directory\n").leaves(left::absent),
      fault_case("input is a directory, output kept").input(small_list).input_is_directory().output_exists()
          .ends(1, "can't read in.dat: Is a directory\n").leaves(left::untouched),
      fault_case("output directory missing").input(endless).output("nodir/out.dat")
          .ends(1, "can't write nodir/out.dat: No such file or directory\n").leaves(left::absent),
      fault_case("output is a directory").input(endless).output("outdir", output_kind::directory)
          .ends(1, "can't write outdir: Is a directory\n"),
      fault_case("full disk at the end").input(small_list).output("/dev/full", output_kind::device)
          .ends(1, std::string("can't write /dev/full: ") + no_space + "\n"),
      fault_case("full disk mid-run").input(many_edges).output("/dev/full", output_kind::device)
          .ends(1, std::string("can't write /dev/full: ") + no_space + "\n"),
      fault_case("full disk mid-run, three threads").input(many_edges).threads("3")
          .output("/dev/full", output_kind::device).ends(1, std::string("can't write /dev/full: ") + no_space + "\n"),
  };
  for (const auto& c : cases) run_case(c);
}

// Writes that stop short for real: the file size limit (which kills with
// SIGXFSZ unless the signal is ignored) and a file system that fills up.
// Either way the failure is reported and the file cut back to whole lines.
TEST(Faults, ShortWrites) {
  const fault_case cases[] = {
      fault_case("file size limit mid-run").input(many_edges).file_size_limit(300000)
          .ends(1, "can't write out.dat: File too large\n").leaves(left::cut_at_limit),
      fault_case("file size limit mid-run, three threads").input(many_edges).threads("3").file_size_limit(1500007)
          .ends(1, "can't write out.dat: File too large\n").leaves(left::cut_at_limit),
      fault_case("file size limit at the end").input(small_list).file_size_limit(100)
          .ends(1, "can't write out.dat: File too large\n").leaves(left::cut_at_limit),
  };
  for (const auto& c : cases) run_case(c);
}

TEST(Faults, FileSystemFills) {
  if (!can_mount()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and the mount system call)";
  const fault_case cases[] = {
      fault_case("small file system fills").input(many_edges).output("small/out.dat").on_small_file_system()
          .ends(1, std::string("can't write small/out.dat: ") + no_space + "\n").leaves(left::cut_at_limit),
      fault_case("small file system fills, three threads").input(many_edges).threads("3").output("small/out.dat")
          .on_small_file_system().ends(1, std::string("can't write small/out.dat: ") + no_space + "\n")
          .leaves(left::whole_lines),  // blocks written ahead may take the space first
  };
  for (const auto& c : cases) run_case(c);
}

TEST(Faults, FailingSystemCalls) {
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace and inject errors here (no ptrace?)";
  const bool on_input = true, on_output = false;
  const std::string every_write = "write,writev,pwritev,pwritev2,pwrite64";  // whichever the output path uses
  const fault_case cases[] = {
      fault_case("input cannot be opened").input(small_list).output_exists()
          .inject("openat:error=EACCES", on_input).ends(1, "can't open!").leaves(left::untouched),
      fault_case("first read fails").input(small_list).inject("read:error=EIO:when=1", on_input)
          .ends(1, "can't read in.dat: Input/output error\n").leaves(left::absent),
      fault_case("read fails part-way").input(big_list).output_exists().inject("read:error=EIO:when=2", on_input)
          .ends(1, "can't read in.dat: Input/output error\n").leaves(left::untouched),
      fault_case("interrupted read is retried").input(big_list).output_exists()
          .inject("read:error=EINTR:when=2", on_input).leaves(left::complete),
      fault_case("output cannot be created").input(endless).output_exists()
          .inject("openat:error=EACCES", on_output).ends(1, "can't write out.dat: Permission denied\n")
          .leaves(left::untouched),
      fault_case("first write fails").input(many_edges).inject(every_write + ":error=EIO:when=1", on_output)
          .ends(1, "can't write out.dat: Input/output error\n").leaves(left::whole_lines),
      fault_case("second write fails").input(many_edges).inject(every_write + ":error=ENOSPC:when=2", on_output)
          .ends(1, std::string("can't write out.dat: ") + no_space + "\n").leaves(left::whole_lines),
      fault_case("interrupted write is retried").input(many_edges)
          .inject(every_write + ":error=EINTR:when=2", on_output).leaves(left::complete),
      fault_case("second write fails, three threads").input(many_edges).threads("3")
          .inject(every_write + ":error=EIO:when=2", on_output).ends(1, "can't write out.dat: Input/output error\n")
          .leaves(left::whole_lines),
      fault_case("interrupted write is retried, three threads").input(many_edges).threads("3")
          .inject(every_write + ":error=EINTR:when=2", on_output).leaves(left::complete),
      fault_case("close fails").input(small_list).inject("close:error=EIO", on_output)
          .ends(1, "can't write out.dat: Input/output error\n").leaves(left::complete),
  };
  for (const auto& c : cases) run_case(c);
}

}  // namespace
