// Faults a run meets in the field: files that cannot be opened, read, created,
// written or closed, single system calls failing (injected with strace), and
// stop signals mid-run. Each case runs the real binary in a fresh directory
// and checks its status, its message, the input (never modified) and what is
// left of the edge list.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "fault_support.h"
#include "run.h"

namespace {

// Families of similar lines, some reverse-complemented: a list with edges.
std::string family_list(unsigned seed, int n, int min_len, int max_len) {
  std::mt19937 rng(seed);
  std::string text, ancestor;
  for (int k = 0; k < n; ++k) {
    if (k % 6 == 0) {
      ancestor.assign(static_cast<size_t>(min_len + static_cast<int>(rng() % (max_len - min_len + 1))), 'A');
      for (auto& c : ancestor) c = "ACGT"[rng() % 4];
    }
    std::string s;
    for (char c : ancestor)
      if (rng() % 12) s += rng() % 15 ? c : "ACGTN"[rng() % 5];
    text += (rng() % 3 ? s : efIR(s)) + "\n";
  }
  return text;
}

std::string random_bases(std::mt19937& rng, size_t length) {
  std::string s(length, 'A');
  for (auto& c : s) c = "ACGT"[rng() % 4];
  return s;
}

struct workload {
  std::string text;
  std::string cutoff;
};

// Quick, well under one read block.
const workload& small_list() {
  static const workload w{family_list(1, 60, 20, 80), "20"};
  return w;
}
// Several read blocks: a long line that the cut-off prunes against every
// other, then short lines with edges, so the run stays quick.
const workload& big_list() {
  static const workload w = [] {
    std::mt19937 rng(2);
    return workload{random_bases(rng, 3u << 20) + "\n" + family_list(2, 60, 20, 80), "20"};
  }();
  return w;
}
// Several megabytes of edges, written in more than one block.
const workload& many_edges() {
  static const workload w{family_list(3, 900, 4, 12), "-100"};
  return w;
}
// Hours of comparison: only a run that never starts comparing ends soon.
const workload& endless() {
  static const workload w = [] {
    std::mt19937 rng(4);
    std::string text;
    for (int k = 0; k < 60; ++k) text += random_bases(rng, 60000) + "\n";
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
    const auto r = box.run({"--version"}, traced_env(), 0,
                           "strace -f -qq -o /dev/null -P /nonexistent -e inject=read:error=EIO");
    return r.status == 0 && r.out.rfind("Kestravin ", 0) == 0;
  }();
  return ok;
}

enum class left { absent, untouched, complete, whole_lines };

struct fault_case {
  const char* name;
  const workload& (*input)();
  const char* threads;      // -t: with several, finished rows are written in batches
  bool input_is_directory;
  std::string output;       // the output argument
  bool output_exists;       // the output holds earlier content before the run
  std::string inject;       // strace -e inject=..., on the file named by `on`
  const char* on;           // "input" or "output"
  int status;
  std::string message;
  left output_left;
};

const std::string keep = "earlier content\n";

void run_case(const fault_case& c) {
  SCOPED_TRACE(c.name);
  cli::sandbox box;
  const workload& w = c.input();
  std::string full;
  if (c.output_left == left::complete || c.output_left == left::whole_lines) {
    box.put("in.dat", w.text);
    ASSERT_EQ(box.run({"-t", c.threads, "in.dat", "full.dat", w.cutoff}).status, 0);
    full = box.get("full.dat");
    ::unlink(box.path("full.dat").c_str());
  }
  if (c.input_is_directory) {
    ASSERT_EQ(::mkdir(box.path("in.dat").c_str(), 0755), 0);
  } else {
    box.put("in.dat", w.text);
  }
  if (c.output == "outdir") {
    ASSERT_EQ(::mkdir(box.path("outdir").c_str(), 0755), 0);
  }
  if (c.output_exists) box.put(c.output, keep);

  std::string wrapper = cpu_guard;
  std::map<std::string, std::string> env;
  if (!c.inject.empty()) {
    const std::string file = std::string(c.on) == "input" ? "in.dat" : c.output;
    // Both spellings: strace matches open calls by the name as given, reads
    // and writes by the descriptor's absolute path.
    wrapper += "strace -f -qq -o /dev/null -P " + file + " -P " + box.path(file) + " -e inject=" + c.inject;
    env = traced_env();
  }
  const auto r = box.run({"-t", c.threads, "in.dat", c.output, w.cutoff}, env, 0, wrapper);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.message);
  if (c.input_is_directory) {
    EXPECT_TRUE(cli::listing(box.path("in.dat")).empty());
  } else {
    EXPECT_TRUE(box.get("in.dat") == w.text) << "the input was modified";
  }
  if (c.output.rfind("/dev/", 0) == 0 || c.output == "outdir") return;
  switch (c.output_left) {
    case left::absent:
      EXPECT_FALSE(cli::exists(box.path(c.output)));
      break;
    case left::untouched:
      EXPECT_EQ(box.get(c.output), keep);
      break;
    case left::complete:
      EXPECT_TRUE(box.get(c.output) == full) << "the edge list differs from a run without the fault";
      break;
    case left::whole_lines: {
      ASSERT_TRUE(cli::exists(box.path(c.output)));
      const std::string got = box.get(c.output);
      EXPECT_LT(got.size(), full.size());
      EXPECT_TRUE(full.compare(0, got.size(), got) == 0) << "not a prefix of the full edge list";
      EXPECT_TRUE(got.empty() || got.back() == '\n') << "ends in part of a line";
      break;
    }
  }
}

TEST(Faults, UnusableFiles) {
  const fault_case cases[] = {
      {"input is a directory", small_list, "1", true, "out.dat", false, "", "", 1,
       "can't read in.dat: Is a directory\n", left::absent},
      {"input is a directory, output kept", small_list, "1", true, "out.dat", true, "", "", 1,
       "can't read in.dat: Is a directory\n", left::untouched},
      {"output directory missing", endless, "1", false, "nodir/out.dat", false, "", "", 1,
       "can't write nodir/out.dat: No such file or directory\n", left::absent},
      {"output is a directory", endless, "1", false, "outdir", false, "", "", 1,
       "can't write outdir: Is a directory\n", left::absent},
      {"full disk at the end", small_list, "1", false, "/dev/full", false, "", "", 1,
       "can't write /dev/full: No space left on device\n", left::absent},
      {"full disk mid-run", many_edges, "1", false, "/dev/full", false, "", "", 1,
       "can't write /dev/full: No space left on device\n", left::absent},
      {"full disk mid-run, three threads", many_edges, "3", false, "/dev/full", false, "", "", 1,
       "can't write /dev/full: No space left on device\n", left::absent},
  };
  for (const auto& c : cases) run_case(c);
}

TEST(Faults, FailingSystemCalls) {
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace and inject errors here (no ptrace?)";
  const fault_case cases[] = {
      {"input cannot be opened", small_list, "1", false, "out.dat", true, "openat:error=EACCES", "input", 1,
       "can't open!", left::untouched},
      {"first read fails", small_list, "1", false, "out.dat", false, "read:error=EIO:when=1", "input", 1,
       "can't read in.dat: Input/output error\n", left::absent},
      {"read fails part-way", big_list, "1", false, "out.dat", true, "read:error=EIO:when=2", "input", 1,
       "can't read in.dat: Input/output error\n", left::untouched},
      {"interrupted read is retried", big_list, "1", false, "out.dat", true, "read:error=EINTR:when=2", "input", 0,
       "", left::complete},
      {"output cannot be created", endless, "1", false, "out.dat", true, "openat:error=EACCES", "output", 1,
       "can't write out.dat: Permission denied\n", left::untouched},
      {"first write fails", many_edges, "1", false, "out.dat", false, "write,writev:error=EIO:when=1", "output", 1,
       "can't write out.dat: Input/output error\n", left::whole_lines},
      {"second write fails", many_edges, "1", false, "out.dat", false, "write,writev:error=ENOSPC:when=2", "output", 1,
       "can't write out.dat: No space left on device\n", left::whole_lines},
      {"interrupted write is retried", many_edges, "1", false, "out.dat", false, "write,writev:error=EINTR:when=2",
       "output", 0, "", left::complete},
      {"second write fails, three threads", many_edges, "3", false, "out.dat", false,
       "write,writev:error=EIO:when=2", "output", 1, "can't write out.dat: Input/output error\n",
       left::whole_lines},
      {"interrupted write is retried, three threads", many_edges, "3", false, "out.dat", false,
       "write,writev:error=EINTR:when=2", "output", 0, "", left::complete},
      {"close fails", small_list, "1", false, "out.dat", false, "close:error=EIO", "output", 1,
       "can't write out.dat: Input/output error\n", left::complete},
  };
  for (const auto& c : cases) run_case(c);
}

// Ended by a signal part-way, the run leaves the first whole lines of the
// edge list and ends with that signal. The workload would take minutes; the
// signal goes out once the first block is on disk and a little more time has
// passed, so it lands in the middle of scoring and writing.
struct signal_case {
  int sig;
  const char* threads;
};

TEST(Faults, StopSignalLeavesWholeLines) {
  const std::string text = family_list(5, 20000, 20, 70);
  const std::string cutoff = "45";
  kestravin::tir_list list;
  ASSERT_TRUE(kestravin::split_lines(text.data(), text.size(), list));
  for (const signal_case& c : {signal_case{SIGTERM, "1"}, signal_case{SIGINT, "2"}}) {
    SCOPED_TRACE(strsignal(c.sig));
    cli::sandbox box;
    box.put("in.dat", text);
    const pid_t pid = fault::start(box, {"-t", c.threads, "in.dat", "out.dat", cutoff});
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(cli::exists(box.path("out.dat")) && !box.get("out.dat").empty()) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(::kill(pid, c.sig), 0);
    const auto e = fault::wait(box, pid);
    EXPECT_EQ(e.signal, c.sig) << "status " << e.status;
    EXPECT_EQ(e.out, "");

    const std::string got = box.get("out.dat");
    ASSERT_FALSE(got.empty()) << "nothing written in a minute";
    EXPECT_EQ(got.back(), '\n') << "ends in part of a line";
    // The full edge list up to the length written: rows in growing steps
    // until they cover it.
    std::string expect;
    for (int32_t first = 0, step = 64; first < list.size() && expect.size() < got.size(); first += step, step *= 2)
      expect += kestravin::engine_edges(list, kestravin::parse_cutoff(cutoff.c_str()), {}, first,
                                        std::min(list.size(), first + step));
    ASSERT_GE(expect.size(), got.size());
    std::cout << strsignal(c.sig) << " with -t " << c.threads << ": " << got.size() << " bytes of "
              << std::count(got.begin(), got.end(), '\n') << " whole lines left\n";
    EXPECT_TRUE(expect.compare(0, got.size(), got) == 0) << "not a prefix of the full edge list";
    EXPECT_TRUE(box.get("in.dat") == text);
  }
}

}  // namespace
