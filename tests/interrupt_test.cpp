// Runs killed at random moments and resumed, again and again, until one
// finishes, square and against a library, with and without --best: the
// edge list must come out byte for byte as an uninterrupted run writes it. Labelled "timing": where the kills land depends on the
// machine's speed (the moments are seeded, the outcome must not depend on
// them).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <vector>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "compare/dispatch/registry.h"
#include "generators.h"
#include "process.h"

namespace {

// Tens of megabytes of edges in a couple of seconds on one thread: 8000
// lines at cut-off 40 (56 MB) with a vector kernel; with the scalar one, a
// hundred times slower, 1500 lines of which every pair is an edge (27 MB).
// Under an emulator (KESTRAVIN_TEST_WRAPPER, qemu) every run is some fifty
// times slower: 2500 lines at cut-off 40 (5 MB) still take longer there
// than the moments the kills land at, and where blocks must fill fast
// (`fast_blocks`), the 1500 lines with every pair an edge fill one in a
// twentieth of the pairs.
struct workload {
  std::string list, cutoff;
  size_t least_bytes;  // what the uninterrupted run writes at least
};
workload busy_list(bool fast_blocks = false) {
  const bool scalar = std::string(kestravin::best_kernel().name) == "scalar";
  if (scalar || (cli::under_emulator() && fast_blocks)) return {gen::edge_list(13, 1500, 20, 70), "-1000", 10u << 20};
  if (cli::under_emulator()) return {gen::edge_list(13, 2500, 20, 70), "40", 3u << 20};
  return {gen::edge_list(13, 8000, 20, 70), "40", 10u << 20};
}

// A run against a library of seconds' work on one thread: with a vector
// kernel 8000 lines against 1500 records at cut-off 40; with the scalar
// one, or under an emulator, far fewer, every pair an edge so that the file
// still grows fast.
struct library_workload {
  std::string list, library, cutoff;
};
library_workload busy_library_run() {
  const bool scalar = std::string(kestravin::best_kernel().name) == "scalar";
  if (scalar || cli::under_emulator()) return {gen::edge_list(13, 1500, 20, 70), gen::edge_list(14, 300, 20, 70), "-1000"};
  return {gen::edge_list(13, 8000, 20, 70), gen::edge_list(14, 1500, 20, 70), "40"};
}

struct kill_case {
  int sig;
  const char* threads;
  int max_delay_ms;  // kills land within this long after the start
  bool against = false;     // a run against the library, not a square run
  const char* best = "";    // against a library: --best K ("": every hit)
};

// Each case: an uninterrupted run, then the same run with --resume killed
// at seeded moments, six times at most, and run once more to its end.
const kill_case killed_and_resumed[] = {
    {SIGKILL, "1", 1500},             {SIGTERM, "1", 1500},
    {SIGKILL, "4", 500},              {SIGTERM, "4", 500},
    {SIGKILL, "1", 1500, true, ""},   {SIGTERM, "1", 1500, true, "2"},
    {SIGKILL, "4", 500, true, "2"},   {SIGTERM, "4", 500, true, ""},
};

TEST(Interrupt, KilledAndResumedRunsEndAsOneRun) {
  const workload square = busy_list();
  const library_workload library = busy_library_run();
  cli::sandbox box;
  box.put("in.dat", square.list);
  box.put("lib_in.dat", library.list);
  box.put("lib.dat", library.library);
  auto args_for = [&](const kill_case& c, const std::string& out) {
    std::vector<std::string> args = {"-q", "-t", c.threads};
    if (c.against) args.insert(args.end(), {"--against", "lib.dat"});
    if (*c.best) args.insert(args.end(), {"--best", c.best});
    if (c.against)
      args.insert(args.end(), {"lib_in.dat", out, library.cutoff});
    else
      args.insert(args.end(), {"in.dat", out, square.cutoff});
    return args;
  };
  std::mt19937 rng(2024);
  for (const auto& c : killed_and_resumed) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + " with -t " + c.threads + (c.against ? " --against" : "") +
                 (*c.best ? " --best " : "") + c.best);
    ASSERT_EQ(box.run(args_for(c, "full.dat")).status, 0);
    const std::string full = box.get("full.dat");
    // --best 2 writes two lines a row at most: 1500 rows make some 60 kB.
    ASSERT_GT(full.size(), !c.against ? square.least_bytes : *c.best ? size_t{40000} : size_t{100000});
    ::unlink(box.path("out.dat").c_str());
    std::vector<std::string> args = args_for(c, "out.dat");
    args.insert(args.begin(), "--resume");
    int kills = 0, debris = 0;
    for (int round = 0; round < 6; ++round) {
      const pid_t pid = box.start(args);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % c.max_delay_ms));
      ::kill(pid, c.sig);
      const auto e = box.wait(pid);
      if (e.signal == 0) {
        ASSERT_EQ(e.status, 0) << e.out;
        continue;  // done before the kill
      }
      ASSERT_EQ(e.signal, c.sig);
      ASSERT_EQ(e.out, "");
      ++kills;
      const std::string got = box.get("out.dat");  // "" when never created
      // Beyond a prefix of whole lines: a cut line, or blocks written ahead.
      if ((!got.empty() && got.back() != '\n') || full.compare(0, got.size(), got) != 0) ++debris;
      if (c.sig != SIGKILL) {
        // A stop signal leaves whole lines of the edge list, nothing else.
        ASSERT_TRUE(got.empty() || got.back() == '\n') << "ends in part of a line";
        ASSERT_TRUE(full.compare(0, got.size(), got) == 0) << "not a prefix of the edge list";
      }
    }
    const auto last = box.run(args);
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.out, "");
    EXPECT_TRUE(box.get("out.dat") == full) << "differs from the uninterrupted run";
    std::cout << strsignal(c.sig) << " with -t " << c.threads << (c.against ? " --against" : "") << ": " << kills
              << " kills, " << debris << " left more than whole lines\n";
  }
}

// A compressed edge list is written member by member (frame by frame) in
// order: a stopped run leaves whole members, a killed one at most a part of
// one more; either way a prefix of the bytes of an uninterrupted run.
TEST(Interrupt, CompressedRunsLeaveWholeMembers) {
  if (std::system("zstd --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "the zstd program is not installed";
  const auto [list, cutoff, least_bytes] = busy_list();
  cli::sandbox box;
  box.put("in.dat", list);
  ASSERT_EQ(box.run({"-t", "4", "in.dat", "full.dat", cutoff}).status, 0);
  const std::string text = box.get("full.dat");
  ASSERT_GT(text.size(), least_bytes);
  std::mt19937 rng(99);
  for (const std::string out : {"out.gz", "out.zst"}) {
    ASSERT_EQ(box.run({"-t", "4", "in.dat", "full" + out.substr(3), cutoff}).status, 0);
    const std::string full = box.get("full" + out.substr(3));
    for (const kill_case& c : {kill_case{SIGTERM, "1", 1500}, kill_case{SIGKILL, "1", 1500},
                               kill_case{SIGTERM, "4", 600}, kill_case{SIGKILL, "4", 600}}) {
      SCOPED_TRACE(out + ", " + strsignal(c.sig) + " with -t " + c.threads);
      ::unlink(box.path(out).c_str());
      const pid_t pid = box.start({"-q", "-t", c.threads, "in.dat", out, cutoff});
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % c.max_delay_ms));
      ::kill(pid, c.sig);
      const auto e = box.wait(pid);
      if (e.signal == 0) continue;  // done before the kill
      ASSERT_EQ(e.signal, c.sig);
      const std::string got = box.get(out);  // "" when never created
      EXPECT_TRUE(full.compare(0, got.size(), got) == 0) << "not a prefix of the uninterrupted run's bytes";
      // Killed before the first member was out: no member, no stream.
      if (c.sig == SIGKILL || got.empty()) continue;
      const auto back = box.exec({out == "out.gz" ? "gzip" : "zstd", "-dcq", out});
      EXPECT_EQ(back.status, 0) << "not whole members: " << back.err;
      EXPECT_TRUE(text.compare(0, back.out.size(), back.out) == 0) << "not a prefix of the edge list";
      EXPECT_TRUE(back.out.empty() || back.out.back() == '\n');
      std::cout << out << ", " << strsignal(c.sig) << " with -t " << c.threads << ": " << got.size()
                << " bytes, " << back.out.size() << " bytes of text\n";
    }
  }
}

// Blocks written ahead: strace, attached to one busy worker thread, holds
// each of its writes back for four seconds at the entry while the other
// threads write the blocks after it. The signal goes out once such a block
// is there (a gap of NUL bytes before it shows the held write), so that it
// always meets a held write with blocks beyond it, however slow the machine.
// SIGKILL then leaves those blocks beyond the gap, which --resume removes; a
// stop signal (SIGTERM, SIGUSR1, SIGALRM) waits for the held write to end
// and leaves a prefix of whole lines.
pid_t spawn_quiet(const std::vector<std::string>& words) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  ::dup2(null, 2);
  cli::exec_words(words);
}

// CPU time (user, clock ticks) of each thread of `pid`, by thread id.
std::map<std::string, long> thread_times(pid_t pid) {
  std::map<std::string, long> times;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& tid : cli::listing(tasks)) {
    std::ifstream stat(tasks + "/" + tid + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int k = 3; k <= 14 && fields >> field; ++k)
      if (k == 14) times[tid] = std::atol(field.c_str());
  }
  return times;
}

// The threads of `pid`, the one using the most CPU over a short while first:
// the scoring threads. What a thread used so far counts its start-up too,
// which under an emulator (reading the list, translating the code) can
// outweigh a worker's first blocks.
std::vector<std::string> busiest_threads(pid_t pid) {
  const auto before = thread_times(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(cli::under_emulator() ? 1000 : 200));
  std::vector<std::pair<long, std::string>> use;
  for (const auto& [tid, time] : thread_times(pid)) {
    const auto was = before.find(tid);
    use.emplace_back(time - (was == before.end() ? 0 : was->second), tid);
  }
  std::sort(use.rbegin(), use.rend());
  std::vector<std::string> tids;
  for (const auto& u : use) tids.push_back(u.second);
  return tids;
}

bool exited(pid_t pid) {  // without reaping it
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

TEST(Interrupt, BlocksWrittenAheadOfAStalledOne) {
  if (std::system("strace -qq -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace cannot trace here";
  const auto [list, cutoff, least_bytes] = busy_list(true);
  cli::sandbox box;
  box.put("in.dat", list);
  ASSERT_EQ(box.run({"-t", "4", "in.dat", "full.dat", cutoff}).status, 0);
  const std::string full = box.get("full.dat");
  ASSERT_GT(full.size(), least_bytes);
  for (const int sig : {SIGKILL, SIGTERM, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    // Every write of the traced thread is held, and while one is, the
    // others write theirs after it: the signal goes out once such a block
    // is there. A run whose traced thread seals no block before the end
    // (which block a thread seals is chance) is done again, tracing the
    // next busiest thread.
    pid_t pid = 0, tracer = 0;
    std::string got;
    bool gap = false;
    int runs = 0;
    for (int attempt = 0; attempt < 4 && !gap; ++attempt, ++runs) {
      if (pid > 0) {
        box.wait(pid);
        ::waitpid(tracer, nullptr, 0);
      }
      ::unlink(box.path("out.dat").c_str());
      pid = box.start({"-q", "-t", "3", "in.dat", "out.dat", cutoff});
      ASSERT_GT(pid, 0);
      // Once blocks are going out, every thread has started.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!(cli::exists(box.path("out.dat")) && !box.get("out.dat").empty()) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto tids = busiest_threads(pid);
      ASSERT_FALSE(tids.empty());
      tracer = spawn_quiet({"strace", "-qq", "-o", "/dev/null", "-p", tids[attempt % std::min<size_t>(2, tids.size())],
                            "-e", "trace=pwritev", "-e", "inject=pwritev:delay_enter=4000000"});
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!gap && !exited(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        got = box.get("out.dat");
        gap = got.find('\0') != std::string::npos;
      }
    }
    ::kill(pid, sig);
    const auto e = box.wait(pid);
    ::waitpid(tracer, nullptr, 0);  // strace ends with its tracee
    ASSERT_EQ(e.signal, sig) << "status " << e.status;
    ASSERT_TRUE(gap) << "no block was written ahead of the held write in 4 runs";
    got = box.get("out.dat");
    const bool debris = full.compare(0, got.size(), got) != 0;
    std::cout << strsignal(sig) << " (run " << runs << "): " << got.size() << " bytes, "
              << (debris ? "blocks ahead of a gap" : "a prefix of whole lines") << "\n";
    if (sig == SIGKILL) {
      EXPECT_TRUE(debris) << "the blocks written ahead are gone";
      EXPECT_NE(got.find('\0'), std::string::npos) << "no gap";
      const auto r = box.run({"--resume", "-t", "2", "in.dat", "out.dat", cutoff});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(box.get("out.dat") == full) << "resumed file differs from the uninterrupted run";
    } else {
      EXPECT_FALSE(debris) << "blocks written ahead were left";
      EXPECT_TRUE(got.empty() || got.back() == '\n');
    }
  }
}

}  // namespace
