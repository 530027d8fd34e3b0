// Runs against a library killed at random moments and resumed, again and
// again, until one finishes: the edge list must come out byte for byte as
// an uninterrupted run writes it, with and without --best. Labelled
// "timing": where the kills land depends on the machine's speed (the
// moments are seeded, the outcome must not depend on them).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compare/dispatch/registry.h"
#include "generators.h"
#include "process.h"

namespace {

// Seconds of work on one thread: with a vector kernel 8000 lines against
// 1500 records at cut-off 40; with the scalar one, or under an emulator,
// far fewer, every pair an edge so that the file still grows fast.
struct workload {
  std::string list, library, cutoff;
};
workload busy_run() {
  const bool scalar = std::string(kestravin::best_kernel().name) == "scalar";
  if (scalar || cli::under_emulator()) return {gen::edge_list(13, 1500, 20, 70), gen::edge_list(14, 300, 20, 70), "-1000"};
  return {gen::edge_list(13, 8000, 20, 70), gen::edge_list(14, 1500, 20, 70), "40"};
}

struct kill_case {
  int sig;
  const char* threads;
  const char* best;  // "": every hit
  int max_delay_ms;  // kills land within this long after the start
};

TEST(AgainstInterrupt, KilledAndResumedRunsEndAsOneRun) {
  const workload w = busy_run();
  cli::sandbox box;
  box.put("in.dat", w.list);
  box.put("lib.dat", w.library);
  auto args_for = [&](const kill_case& c, const std::string& out) {
    std::vector<std::string> args = {"--against", "lib.dat", "-q", "-t", c.threads};
    if (*c.best) args.insert(args.end(), {"--best", c.best});
    args.insert(args.end(), {"in.dat", out, w.cutoff});
    return args;
  };
  const kill_case cases[] = {{SIGKILL, "1", "", 1500}, {SIGTERM, "1", "2", 1500},
                             {SIGKILL, "4", "2", 500}, {SIGTERM, "4", "", 500}};
  std::mt19937 rng(2025);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + " with -t " + c.threads + (*c.best ? " --best " : "") + c.best);
    ASSERT_EQ(box.run(args_for(c, "full.dat")).status, 0);
    const std::string full = box.get("full.dat");
    // --best 2 writes two lines a row at most: 1500 rows make some 60 kB.
    ASSERT_GT(full.size(), *c.best ? size_t{40000} : size_t{100000});
    ::unlink(box.path("out.dat").c_str());
    std::vector<std::string> args = args_for(c, "out.dat");
    args.insert(args.begin(), "--resume");
    int kills = 0;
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
      if (c.sig != SIGKILL) {
        // A stop signal leaves whole lines of the edge list, nothing else.
        const std::string got = box.get("out.dat");
        ASSERT_TRUE(got.empty() || got.back() == '\n') << "ends in part of a line";
        ASSERT_TRUE(full.compare(0, got.size(), got) == 0) << "not a prefix of the edge list";
      }
    }
    const auto last = box.run(args);
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.out, "");
    EXPECT_TRUE(box.get("out.dat") == full) << "differs from the uninterrupted run";
    std::cout << strsignal(c.sig) << " with -t " << c.threads << ": " << kills << " kills\n";
  }
}

}  // namespace
