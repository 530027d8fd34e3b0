// Runs whose checks depend on timing: the progress line, which needs a run
// of more than a second, and stop signals sent mid-run. They are labelled
// apart (CTest label "timing") so that a slow or loaded machine's failure
// can be told from a fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compare/engine/engine.h"
#include "driver/cli/options.h"
#include "driver/io/tir_list.h"
#include "driver/run/progress.h"
#include "generators.h"
#include "process.h"
#include "reference.h"

namespace {

// A list that takes the scalar kernel clearly more than `seconds` to score
// (quiet runs time it, growing the list until one does), and its line count.
struct slow_list {
  explicit slow_list(cli::sandbox& b) : box(b) {}
  cli::sandbox& box;
  gen::rng rng{5};
  std::string text;
  int lines = 0;
  void grow(int count) {
    for (int k = 0; k < count; ++k, ++lines) text += gen::random_sequence(rng, 150, gen::bases) + "\n";
    box.put("in.dat", text);
  }
  uint64_t pairs() const { return uint64_t(lines) * (lines - 1) / 2; }
  // One quiet run of a small list gives the rate; the list then grows to
  // the size that should take `seconds`, and again until it does.
  template <typename Run>
  void make(double seconds, Run run) {
    grow(100);
    for (;;) {
      const auto start = std::chrono::steady_clock::now();
      const auto quiet = run(" -q");
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ASSERT_EQ(quiet.status, 0) << quiet.out;
      EXPECT_EQ(quiet.out.find("pairs"), std::string::npos) << quiet.out;
      EXPECT_EQ(quiet.err, "");
      if (took >= seconds || lines >= 6000) break;
      const double want = double(pairs()) * seconds * 1.2 / std::max(took, 0.01);
      const int target = std::min(6000, int(std::sqrt(2 * want)) + 1);
      grow(std::max(target - lines, lines / 8 + 1));
    }
  }
};

const cli::launch scalar = cli::with_env({{"KESTRAVIN_KERNEL", "scalar"}});

// Without --progress, progress appears only on a terminal: run under
// script(1), which gives the program a pseudo-terminal.
TEST(Timing, ProgressOnlyOnATerminal) {
  if (::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) not available";
  cli::sandbox box;
  slow_list list(box);
  auto run = [&](const char* options) {
    const std::string command = cli::binary_command() + options + " in.dat out.dat 200";
    return box.exec({"script", "-qfec", command, "/dev/null"}, scalar);
  };
  // Progress waits a second before it shows.
  list.make(1.6, run);
  const auto r = run("");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string total = "/" + kestravin::count_text(double(list.pairs())) + " pairs (";
  EXPECT_NE(r.out.find(total), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" pairs/s, "), std::string::npos) << r.out;
  // The last thing written clears the line.
  ASSERT_GE(r.out.size(), 4u);
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "\r\033[K");
  // With --progress a terminal gets plain lines too.
  const auto logged = run(" --progress");
  ASSERT_EQ(logged.status, 0) << logged.out;
  EXPECT_EQ(logged.out.find('\033'), std::string::npos) << logged.out;
  EXPECT_NE(logged.out.find("finished: "), std::string::npos) << logged.out;
}

// --progress writes plain lines to standard error when it is a file: one
// per interval (shortened here from its 30 s), then one with the totals.
TEST(Timing, ProgressLinesForALog) {
  cli::sandbox box;
  slow_list list(box);
  auto run = [&](const std::string& options, std::map<std::string, std::string> env = {}) {
    env["KESTRAVIN_KERNEL"] = "scalar";
    std::vector<std::string> args = {"in.dat", "out.dat", "200"};
    std::istringstream words(options);
    std::vector<std::string> front;
    for (std::string w; words >> w;) front.push_back(w);
    args.insert(args.begin(), front.begin(), front.end());
    return box.run(args, cli::with_env(env));
  };
  list.make(1.2, [&](const char* options) { return run(options); });
  const std::string edges = box.get("out.dat");
  const std::string n = R"([0-9]+(\.[0-9][kMGTP])?)";
  const std::regex line("^" + n + "/" + kestravin::count_text(double(list.pairs())) + R"( pairs \([0-9]+\.[0-9]%\), )" +
                        n + R"( pairs/s, (([0-9]+:)?[0-9]+:[0-9][0-9]|--:--) left$)");
  const size_t edge_count = size_t(std::count(edges.begin(), edges.end(), '\n'));
  const std::regex last("^finished: " + kestravin::count_text(double(list.pairs())) + " pairs, " +
                        kestravin::count_text(double(edge_count)) + R"( edges in [0-9]+:[0-9][0-9], )" + n +
                        " pairs/s$");
  struct log_case {
    const char* name;
    std::string options;
    std::map<std::string, std::string> env;
    bool lines_between;  // progress lines before the totals
  };
  const log_case cases[] = {
      {"every 100 ms", "--progress", {{"KESTRAVIN_PROGRESS_INTERVAL_MS", "100"}}, true},
      {"every 100 ms, 3 threads", "--progress -t 3", {{"KESTRAVIN_PROGRESS_INTERVAL_MS", "100"}}, true},
      {"every 30 s, the first after 2 s: only the totals in a short run", "--progress", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto began = std::chrono::steady_clock::now();
    const auto r = run(c.options, c.env);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(box.get("out.dat"), edges);
    EXPECT_EQ(r.err.find_first_of("\r\033"), std::string::npos) << r.err;
    ASSERT_FALSE(r.err.empty());
    ASSERT_EQ(r.err.back(), '\n') << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.err);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    for (size_t k = 0; k + 1 < lines.size(); ++k) EXPECT_TRUE(std::regex_match(lines[k], line)) << lines[k];
    EXPECT_TRUE(std::regex_match(lines.back(), last)) << lines.back();
    if (c.lines_between) {
      EXPECT_GE(lines.size(), 2u) << r.err;
    } else if (took < 1.8) {  // a loaded machine may stretch the run past the first line's 2 s
      EXPECT_EQ(lines.size(), 1u) << r.err;
    }
  }
  // Quiet wins, and without --progress a file gets nothing.
  for (const char* options : {"-q --progress", ""}) {
    const auto r = run(options, {{"KESTRAVIN_PROGRESS_INTERVAL_MS", "100"}});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << options;
  }
}

// At the usual 30 s, a run of a few seconds still logs one progress line,
// after 2 s, before its totals: a short job's log says how fast it went.
TEST(Timing, FirstLogLineAfterTwoSeconds) {
  cli::sandbox box;
  slow_list list(box);
  auto run = [&](const char* options) {
    std::vector<std::string> args = {"in.dat", "out.dat", "200"};
    std::istringstream words(options);
    std::vector<std::string> front;
    for (std::string w; words >> w;) front.push_back(w);
    args.insert(args.begin(), front.begin(), front.end());
    return box.run(args, scalar);
  };
  list.make(3.5, run);
  const auto began = std::chrono::steady_clock::now();
  const auto r = run("--progress");
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_EQ(r.status, 0) << r.err;
  if (took < 2.4 || took > 30) GTEST_SKIP() << "the run took " << took << " s, not between 2.4 and 30";
  std::vector<std::string> lines;
  std::istringstream in(r.err);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_NE(lines[0].find(" pairs/s, "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" left"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("finished: ", 0), 0u) << lines[1];
}

// Ended by a signal part-way, the run leaves the first whole lines of the
// edge list and ends with that signal. The workload would take minutes; the
// signal goes out once the first block is on disk and a little more time has
// passed, so it lands in the middle of scoring and writing.
struct signal_case {
  int sig;
  const char* threads;
};

TEST(Timing, StopSignalLeavesWholeLines) {
  const std::string text = gen::edge_list(5, 20000, 20, 70);
  const std::string cutoff = "45";
  const kestravin::tir_list list = reference::read_list(text);
  const signal_case cases[] = {{SIGTERM, "1"}, {SIGINT, "2"},  {SIGHUP, "4"},
                               {SIGUSR1, "1"}, {SIGUSR2, "2"}, {SIGALRM, "4"}};
  for (const signal_case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    cli::sandbox box;
    box.put("in.dat", text);
    const pid_t pid = box.start({"-t", c.threads, "in.dat", "out.dat", cutoff});
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(cli::exists(box.path("out.dat")) && !box.get("out.dat").empty()) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(::kill(pid, c.sig), 0);
    const auto e = box.wait(pid);
    EXPECT_EQ(e.signal, c.sig) << "status " << e.status;
    EXPECT_EQ(e.out, "");

    const std::string got = box.get("out.dat");
    ASSERT_FALSE(got.empty()) << "nothing written in a minute";
    EXPECT_EQ(got.back(), '\n') << "ends in part of a line";
    // The full edge list up to the length written: rows in growing steps
    // until they cover it.
    std::string expect;
    for (int32_t first = 0, step = 64; first < list.size() && expect.size() < got.size(); first += step, step *= 2)
      expect += reference::engine_edges(list, kestravin::parse_cutoff(cutoff.c_str()), {}, first,
                                        std::min(list.size(), first + step));
    ASSERT_GE(expect.size(), got.size());
    std::cout << strsignal(c.sig) << " with -t " << c.threads << ": " << got.size() << " bytes of "
              << std::count(got.begin(), got.end(), '\n') << " whole lines left\n";
    EXPECT_TRUE(expect.compare(0, got.size(), got) == 0) << "not a prefix of the full edge list";
    EXPECT_TRUE(box.get("in.dat") == text);
  }
}

// A run whose output pipe is full sits in a write that will not return. A
// stop signal must still end it, with that signal's status: the reader
// here opens the FIFO and never reads.
TEST(Timing, StopSignalWhileThePipeIsFull) {
  for (const signal_case& c : {signal_case{SIGTERM, "2"}, signal_case{SIGINT, "1"}, signal_case{SIGUSR1, "2"}}) {
    SCOPED_TRACE(strsignal(c.sig));
    cli::sandbox box;
    box.put("in.dat", gen::edge_list(6, 3000, 20, 60));
    ASSERT_EQ(::mkfifo(box.path("p").c_str(), 0600), 0);
    const int reader = ::open(box.path("p").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const pid_t pid = box.start({"-t", c.threads, "in.dat", "p", "-1000"});
    ASSERT_GT(pid, 0);
    // Full: as many bytes waiting as the pipe holds.
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    int waiting = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waiting < capacity && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ::ioctl(reader, FIONREAD, &waiting);
    }
    EXPECT_EQ(waiting, capacity) << "the pipe never filled";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(pid, c.sig), 0);
    // Ten seconds stand for never: the run would otherwise go on for as
    // long as the reader keeps the pipe open.
    siginfo_t info{};
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < limit) {
      info.si_pid = 0;
      ended = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) ::kill(pid, SIGKILL);
    const auto e = box.wait(pid);
    ::close(reader);
    EXPECT_TRUE(ended) << "still running 10 s after the signal";
    EXPECT_EQ(e.signal, ended ? c.sig : SIGKILL) << "status " << e.status;
    EXPECT_EQ(e.out, "");
  }
}

}  // namespace
