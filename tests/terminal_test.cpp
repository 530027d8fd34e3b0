// The terminal progress line in a real terminal: tmux, 30 and 200 columns
// wide, its screen read back while the run goes and after it ends. A line
// wider than the terminal wraps, and every redraw then leaves a row behind.
// Labelled "timing": the run must last a few seconds to be redrawn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "driver/run/progress.h"
#include "generators.h"
#include "process.h"
#include "reference.h"

namespace {

// The fields a narrow line keeps, from the left: whole ones, or the first
// one cut short.
TEST(Terminal, LineFitsTheWidth) {
  const struct {
    uint64_t done, total;
    double seconds;
  } points[] = {{14900000, 200000000, 1.0}, {0, 6, 1.0}, {1000, 11000000, 1.0}, {5, 5, 0}};
  for (const auto& p : points) {
    const std::string full = kestravin::progress_text(p.done, p.total, p.seconds);
    EXPECT_EQ(kestravin::progress_text(p.done, p.total, p.seconds, 0), full);
    // Where one field ends and the next begins: ", " and " (".
    std::vector<size_t> ends;
    for (size_t at = 0; at < full.size(); ++at)
      if (full.compare(at, 2, ", ") == 0 || full.compare(at, 2, " (") == 0) ends.push_back(at);
    ends.push_back(full.size());
    ASSERT_EQ(ends.size(), 4u) << full;
    for (size_t width = 1; width <= full.size() + 2; ++width) {
      const std::string line = kestravin::progress_text(p.done, p.total, p.seconds, width);
      SCOPED_TRACE(full + ", width " + std::to_string(width));
      const auto fitting = std::upper_bound(ends.begin(), ends.end(), width);
      if (fitting == ends.begin()) {
        EXPECT_EQ(line, full.substr(0, width));
      } else {
        EXPECT_EQ(line, full.substr(0, fitting[-1]));
      }
    }
  }
}

bool have_tmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// A tmux server of this test's own, on its own socket, gone with the object.
class tmux_server {
 public:
  tmux_server(const cli::sandbox& box, const std::string& name) : box_(box) {
    socket_ = "kestravin-test-" + std::to_string(::getpid()) + "-" + name;
  }
  ~tmux_server() { run({"kill-server"}); }
  cli::result run(const std::vector<std::string>& words) const {
    std::vector<std::string> all = {"env", "-u", "TMUX", "tmux", "-f", "/dev/null", "-L", socket_};
    all.insert(all.end(), words.begin(), words.end());
    return box_.exec(all);
  }
  std::vector<std::string> screen() const {
    const auto r = run({"capture-pane", "-p", "-t", "run"});
    EXPECT_EQ(r.status, 0) << r.err;
    return reference::split_lines(r.out);
  }

 private:
  const cli::sandbox& box_;
  std::string socket_;
};

std::vector<std::string> shown_rows(const std::vector<std::string>& screen) {
  std::vector<std::string> rows;
  for (const auto& row : screen)
    if (row.find_first_not_of(' ') != std::string::npos) rows.push_back(row);
  return rows;
}

TEST(Terminal, ProgressInNarrowAndWideTerminals) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup.sh --tests installs it)";
  cli::sandbox box;
  // A list the scalar kernel takes a few seconds on: timed quiet, grown
  // until it does.
  gen::rng rng(9);
  std::string text;
  int lines = 0;
  auto grow = [&](int count) {
    for (int k = 0; k < count; ++k, ++lines) text += gen::random_sequence(rng, 150, gen::bases) + "\n";
    box.put("in.dat", text);
  };
  const cli::launch scalar = cli::with_env({{"KESTRAVIN_KERNEL", "scalar"}});
  const double want_seconds = 3.5;
  for (grow(60);;) {
    const auto start = std::chrono::steady_clock::now();
    const auto quiet = box.run({"-q", "in.dat", "out.dat", "200"}, scalar);
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (took >= want_seconds || lines >= 4000) break;
    const double scale = std::sqrt(want_seconds * 1.2 / std::max(took, 0.01));
    grow(std::max(static_cast<int>(lines * (scale - 1)) + 1, lines / 8 + 1));
  }
  const std::regex narrow(R"([0-9.kMGTP]+/[0-9.kMGTP]+ pairs( \([0-9.]+%\))?)");
  const std::regex wide(R"([0-9.kMGTP]+/[0-9.kMGTP]+ pairs \([0-9.]+%\), [0-9.kMGTP]+ pairs/s, ([0-9:]+|--:--) left)");
  // A run that ends before the line has been redrawn twice (the quiet run
  // was timed while the machine was busier) is run again on a longer list,
  // so that the redraws are certain rather than likely.
  for (const int width : {30, 200}) {
    for (int round = 0;; ++round) {
      SCOPED_TRACE(std::to_string(width) + " columns, " + std::to_string(lines) + " lines");
      ::unlink(box.path("status").c_str());
      const std::string command = "cd '" + box.dir() + "' && KESTRAVIN_KERNEL=scalar " + cli::binary_command() +
                                  " in.dat out.dat 200; echo $? >status; exec sleep 300";
      // A server that dies while it starts ("server exited unexpectedly",
      // seen once in many runs) is started again, on a socket of its own.
      std::unique_ptr<tmux_server> server;
      cli::result started;
      for (int attempt = 0; attempt < 3 && !cli::exists(box.path("status")); ++attempt) {
        server = std::make_unique<tmux_server>(box, std::to_string(width) + "-" + std::to_string(round) + "-" +
                                                           std::to_string(attempt));
        started = server->run({"new-session", "-d", "-s", "run", "-x", std::to_string(width), "-y", "20", command});
        if (started.status == 0) break;
      }
      ASSERT_EQ(started.status, 0) << started.err;
      const tmux_server& tmux = *server;
      // The screen, every 100 ms until the run ends (two minutes at most).
      int drawn = 0;
      std::vector<std::string> last;
      for (int tick = 0; tick < 1200 && !cli::exists(box.path("status")); ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto rows = shown_rows(tmux.screen());
        if (rows.empty() || rows == last) continue;
        last = rows;
        ++drawn;
        // One row, inside the width with a column to spare, the fields that fit.
        EXPECT_EQ(rows.size(), 1u) << rows.back();
        EXPECT_LT(rows[0].size(), static_cast<size_t>(width)) << rows[0];
        EXPECT_TRUE(std::regex_match(rows[0], width == 30 ? narrow : wide)) << rows[0];
      }
      ASSERT_TRUE(cli::exists(box.path("status"))) << "the run did not end in two minutes";
      EXPECT_EQ(box.get("status"), "0\n");
      // The line is cleared at the end, and nothing is left behind.
      EXPECT_EQ(shown_rows(tmux.screen()), std::vector<std::string>{});
      if (drawn >= 2) break;
      ASSERT_LT(round, 2) << "the line was not redrawn: the run was too short to tell";
      grow(lines / 2 + 1);
    }
  }
}

}  // namespace
