// Runs killed at random moments and resumed, again and again, until one
// finishes: the edge list must come out byte for byte as an uninterrupted
// run writes it. Labelled "timing": where the kills land depends on the
// machine's speed (the moments are seeded, the outcome must not depend on
// them).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "generators.h"
#include "process.h"

namespace {

struct kill_case {
  int sig;
  const char* threads;
  int max_delay_ms;  // kills land within this long after the start
};

TEST(Interrupt, KilledAndResumedRunsEndAsOneRun) {
  // About 56 MB of edges, 2 s on one thread.
  const std::string list = gen::edge_list(13, 8000, 20, 70);
  const std::string cutoff = "40";
  cli::sandbox box;
  box.put("in.dat", list);
  ASSERT_EQ(box.run({"-t", "4", "in.dat", "full.dat", cutoff}).status, 0);
  const std::string full = box.get("full.dat");
  ASSERT_GT(full.size(), 10u << 20);

  const kill_case cases[] = {
      {SIGKILL, "1", 1500}, {SIGTERM, "1", 1500}, {SIGKILL, "4", 500}, {SIGTERM, "4", 500}};
  std::mt19937 rng(2024);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + " with -t " + c.threads);
    ::unlink(box.path("out.dat").c_str());
    int kills = 0, debris = 0;
    for (int round = 0; round < 6; ++round) {
      const pid_t pid = box.start({"--resume", "-q", "-t", c.threads, "in.dat", "out.dat", cutoff});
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
      const std::string got = cli::exists(box.path("out.dat")) ? box.get("out.dat") : "";
      // Beyond a prefix of whole lines: a cut line, or blocks written ahead.
      if ((!got.empty() && got.back() != '\n') || full.compare(0, got.size(), got) != 0) ++debris;
      if (c.sig != SIGKILL) {
        // A stop signal leaves whole lines of the edge list, nothing else.
        ASSERT_TRUE(got.empty() || got.back() == '\n') << "ends in part of a line";
        ASSERT_TRUE(full.compare(0, got.size(), got) == 0) << "not a prefix of the edge list";
      }
    }
    const auto last = box.run({"--resume", "-q", "-t", c.threads, "in.dat", "out.dat", cutoff});
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.out, "");
    EXPECT_TRUE(box.get("out.dat") == full) << "differs from the uninterrupted run";
    std::cout << strsignal(c.sig) << " with -t " << c.threads << ": " << kills << " kills, " << debris
              << " left more than whole lines\n";
  }
}

// A compressed edge list is written member by member (frame by frame) in
// order: a stopped run leaves whole members, a killed one at most a part of
// one more; either way a prefix of the bytes of an uninterrupted run.
TEST(Interrupt, CompressedRunsLeaveWholeMembers) {
  if (std::system("zstd --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "the zstd program is not installed";
  const std::string list = gen::edge_list(13, 8000, 20, 70);
  const std::string cutoff = "40";
  cli::sandbox box;
  box.put("in.dat", list);
  ASSERT_EQ(box.run({"-t", "4", "in.dat", "full.dat", cutoff}).status, 0);
  const std::string text = box.get("full.dat");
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
      const std::string got = cli::exists(box.path(out)) ? box.get(out) : "";
      EXPECT_TRUE(full.compare(0, got.size(), got) == 0) << "not a prefix of the uninterrupted run's bytes";
      if (c.sig == SIGKILL) continue;
      const auto back = box.exec({out == "out.gz" ? "gzip" : "zstd", "-dcq", out});
      EXPECT_EQ(back.status, 0) << "not whole members: " << back.err;
      EXPECT_TRUE(text.compare(0, back.out.size(), back.out) == 0) << "not a prefix of the edge list";
      EXPECT_TRUE(back.out.empty() || back.out.back() == '\n');
      std::cout << out << ", " << strsignal(c.sig) << " with -t " << c.threads << ": " << got.size()
                << " bytes, " << back.out.size() << " bytes of text\n";
    }
  }
}

}  // namespace
