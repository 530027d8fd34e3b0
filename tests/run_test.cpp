// The run object driven in process, as a binding would drive it: the list
// and the library handed over in memory, the edges taken through a receiver
// as well, or through the receiver alone with no edge list. Its edge list
// must be the command line's, byte for byte, and the receiver must have
// seen exactly the rows written there. A run stopped from another thread
// returns with its workers joined, having scored only some rows; what a run
// says can go to its caller instead of the terminal; each run takes the
// kernels its own request names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compare/dispatch/registry.h"
#include "compare/figures/figures.h"
#include "driver/cli/options.h"
#include "driver/io/edge_format.h"
#include "driver/run/row_sink.h"
#include "driver/run/run.h"
#include "driver/run/run_files.h"
#include "generators.h"
#include "messages.h"
#include "process.h"
#include "reference.h"

namespace {

// Every row's edges as the receiver got them, formatted as the edge list
// writes them (indices; figures with --identity).
class collected : public kestravin::edge_receiver {
 public:
  void row(int32_t i, const std::vector<kestravin::edge>& edges, const kestravin::alignment_figures* figures) override {
    std::string text;
    if (figures)
      kestravin::format_row(text, i, edges, figures);
    else
      kestravin::format_row(text, i, edges);
    std::unique_lock<std::mutex> lock(mutex_);
    EXPECT_TRUE(rows_.emplace(i, text).second) << "row " << i << " came twice";
    seen_.notify_all();
    // The row given to hold() waits here until let_go().
    seen_.wait(lock, [&] { return i != held_ || released_; });
  }
  // Rows from `i` on wait in row() until let_go(); wait_for_held() returns
  // once row `i` has come.
  void hold(int32_t i) { held_ = i; }
  void wait_for_held() {
    std::unique_lock<std::mutex> lock(mutex_);
    seen_.wait(lock, [&] { return rows_.count(held_) > 0; });
  }
  void let_go() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    seen_.notify_all();
  }
  size_t rows() const { return rows_.size(); }
  const std::map<int32_t, std::string>& by_row() const { return rows_; }
  std::string text() const {
    std::string all;
    for (const auto& [i, text] : rows_) all += text;
    return all;
  }

 private:
  std::mutex mutex_;
  std::condition_variable seen_;
  std::map<int32_t, std::string> rows_;
  int32_t held_ = -1;
  bool released_ = false;
};

// A family list of `lines` lines from `seed` as list.dat in `box`, and the
// command line's run of it with `options` at cut-off 20, which must succeed.
std::string family_list_run(const cli::sandbox& box, uint64_t seed, int lines, std::vector<std::string> options,
                            cli::result& r) {
  gen::family_shape shape;
  shape.lines = lines;
  const std::string text = gen::family_text(seed, shape);
  box.put("list.dat", text);
  options.insert(options.begin(), "-q");
  options.insert(options.end(), {"list.dat", "cli.edges", "20"});
  r = box.run(options);
  EXPECT_EQ(r.status, 0) << r.err;
  return text;
}

// The same options for a run in process without an edge list.
kestravin::run_config without_edge_list(std::vector<std::string> options) {
  options.insert(options.begin(), "-q");
  options.insert(options.end(), {"not-read.dat", "unused.edges", "20"});
  const kestravin::parsed_options parsed = kestravin::parse_options(options);
  EXPECT_EQ(parsed.status, -1) << parsed.message;
  kestravin::run_config config = parsed.config;
  config.edge_list = false;
  return config;
}

struct run_case {
  const char* name;
  std::vector<std::string> options;
  bool library;
};

TEST(Run, InMemoryInputsAndAReceiverGiveTheCommandLinesEdges) {
  gen::family_shape shape;
  shape.lines = 160;
  shape.unrelated = 0.2;
  const std::string list_text = gen::family_text(31, shape);
  shape.lines = 70;
  const std::string library_text = gen::family_text(32, shape);
  const std::vector<run_case> cases = {
      {"square", {}, false},
      {"square, 4 threads, a part", {"-t", "4", "--part", "2/3"}, false},
      {"square, figures and a filter", {"--identity", "--min-coverage", "0.6"}, false},
      {"library", {"--against", "lib.dat"}, true},
      {"library, 3 threads, best 2, figures", {"-t", "3", "--best", "2", "--identity"}, true},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("list.dat", list_text);
    box.put("lib.dat", library_text);
    std::vector<std::string> args = c.options;
    if (c.library && std::find(args.begin(), args.end(), "--against") == args.end())
      args.insert(args.end(), {"--against", box.path("lib.dat")});
    for (auto& a : args)
      if (a == "lib.dat") a = box.path("lib.dat");
    args.insert(args.begin(), "-q");
    std::vector<std::string> cli_args = args;
    cli_args.insert(cli_args.end(), {"list.dat", "cli.edges", "20"});
    const cli::result r = box.run(cli_args);
    ASSERT_EQ(r.status, 0) << r.err;

    args.insert(args.end(), {box.path("not-read.dat"), box.path("run.edges"), "20"});
    const kestravin::parsed_options parsed = kestravin::parse_options(args);
    ASSERT_EQ(parsed.status, -1) << parsed.message;
    const std::string expected = box.get("cli.edges");
    EXPECT_FALSE(expected.empty());
    // With its edge list, then with the receiver alone: no file at all.
    for (const bool edge_list : {true, false}) {
      SCOPED_TRACE(edge_list ? "with the edge list" : "without an edge list");
      kestravin::run_config config = parsed.config;
      config.edge_list = edge_list;
      kestravin::run_inputs inputs;
      inputs.list = reference::read_list(list_text);
      if (c.library) inputs.library = reference::read_list(library_text);
      collected receiver;
      {
        kestravin::run run(config, std::move(inputs),
                           edge_list ? kestravin::written_files(config) : std::vector<kestravin::written_file>(),
                           edge_list && kestravin::has_record(config));
        run.send_edges_to(&receiver);
        ASSERT_EQ(run.open(), -1);
        ASSERT_EQ(run.score(), -1);
        ASSERT_EQ(run.finish({}), -1);
      }
      EXPECT_EQ(receiver.text(), expected);
      if (edge_list) {
        EXPECT_EQ(box.get("run.edges"), expected);
        ASSERT_EQ(std::remove(box.path("run.edges").c_str()), 0);
        std::remove(box.path("run.edges.run").c_str());
      } else {
        EXPECT_NE(::access(box.path("run.edges").c_str(), F_OK), 0) << "a run without an edge list wrote one";
      }
    }
  }
}

// A run stopped while a row is held in the receiver: score() returns 1 once
// its workers are joined, and the rows that came are the command line's
// rows, fewer than all of them (the other workers run at most a window of
// rows ahead of the held one). Stopped before score(), it scores nothing.
TEST(Run, StopFromAnotherThreadEndsScoringBetweenRows) {
  const int lines = 300;
  cli::sandbox box;
  cli::result r;
  const std::string list_text = family_list_run(box, 33, lines, {}, r);
  std::map<int32_t, std::string> cli_rows;
  {
    const std::string all = box.get("cli.edges");
    for (size_t from = 0; from < all.size();) {
      const size_t end = all.find('\n', from) + 1;
      cli_rows[std::stoi(all.substr(from))] += all.substr(from, end - from);
      from = end;
    }
  }
  struct stop_case {
    const char* name;
    int32_t threads;
    int32_t held;  // -1: stopped before score()
  };
  for (const stop_case& c : std::vector<stop_case>{{"one thread", 1, 10}, {"4 threads", 4, 10}, {"before", 4, -1}}) {
    SCOPED_TRACE(c.name);
    kestravin::run_inputs inputs;
    inputs.list = reference::read_list(list_text);
    collected receiver;
    kestravin::run run(without_edge_list({"-t", std::to_string(c.threads)}), std::move(inputs), {}, false);
    run.send_edges_to(&receiver);
    ASSERT_EQ(run.open(), -1);
    if (c.held < 0) {
      run.stop();
      EXPECT_EQ(run.score(), 1);
      EXPECT_EQ(receiver.rows(), 0u);
      EXPECT_EQ(run.pairs_done(), 0u);
      continue;
    }
    receiver.hold(c.held);
    int status = 0;
    std::thread scoring([&] { status = run.score(); });
    receiver.wait_for_held();
    run.stop();
    receiver.let_go();
    scoring.join();
    EXPECT_EQ(status, 1);
    EXPECT_GT(receiver.rows(), static_cast<size_t>(c.held));
    EXPECT_LT(receiver.rows(), static_cast<size_t>(lines) / 2);
    EXPECT_LT(run.pairs_done(), run.pairs());
    for (const auto& [i, text] : receiver.by_row()) {
      const auto it = cli_rows.find(i);
      EXPECT_EQ(text, it == cli_rows.end() ? std::string() : it->second) << "row " << i;
    }
  }
}

// Without lines the sink hands a row to its receiver and appends nothing:
// a run without an edge list makes no text of its edges. With them, the
// same row's line follows what the text held.
TEST(Run, ASinkWithoutLinesFormatsNothing) {
  const std::vector<kestravin::edge> edges = {{4, 31, true}, {9, 27, false}};
  std::string line;
  kestravin::format_row(line, 3, edges);
  for (const bool lines : {true, false}) {
    SCOPED_TRACE(lines ? "with lines" : "without lines");
    kestravin::row_sink sink;
    collected receiver;
    sink.send_to(&receiver);
    if (!lines) sink.without_lines();
    std::string text = "kept\n";
    sink.take(text, 3, edges);
    EXPECT_EQ(text, lines ? "kept\n" + line : "kept\n");
    EXPECT_EQ(receiver.text(), line);
    EXPECT_EQ(sink.tally().same_edges.load() + sink.tally().diff_edges.load(), 2u);
  }
}

// A caller's own ear: the note of a filter no pair can pass, which the
// command line prints, goes to it word for word and nowhere else.
TEST(Run, WhatARunSaysGoesToTheCallerWhenAsked) {
  const std::vector<std::string> never_met = {"--min-aligned", "100000"};
  cli::sandbox box;
  cli::result r;
  const std::string list_text = family_list_run(box, 34, 40, never_met, r);
  ASSERT_NE(r.out, "");
  kestravin::run_inputs inputs;
  inputs.list = reference::read_list(list_text);
  std::string heard;
  kestravin::run run(without_edge_list(never_met), std::move(inputs), {}, false);
  run.say_to([&](const std::string& text) { heard += text; });
  ASSERT_EQ(run.open(), -1);
  // The list's own note (its CRs) is the reader's, which this run skips.
  EXPECT_EQ(heard, expected::without_base_notes(r.out));
  EXPECT_EQ(run.score(), -1);
  EXPECT_EQ(run.finish({}), -1);
  EXPECT_EQ(heard, expected::without_base_notes(r.out));
}

// Each run takes the kernels its own request names, the figure pass's
// among them, and its summary says so: two runs of one process asking for
// different variants each report their own (a choice held for the whole
// process would report the first run's for the second).
TEST(Run, EachRunTakesTheKernelsItsRequestNames) {
  std::vector<std::string> runnable;
  for (const auto& v : kestravin::kernel_variants())
    if (v.supported()) runnable.push_back(v.name);
  if (runnable.size() < 2) GTEST_SKIP() << "one variant runs here (this build or this CPU has no other)";
  cli::sandbox box;
  gen::family_shape shape;
  shape.lines = 60;
  const std::string list_text = gen::family_text(35, shape);
  for (const std::string& forced : {runnable.back(), runnable.front()}) {
    SCOPED_TRACE(forced);
    kestravin::run_inputs inputs;
    inputs.list = reference::read_list(list_text);
    kestravin::run_config config = without_edge_list({"--identity"});
    config.stats = box.path(forced + ".json");
    config.kernels.forced = forced;
    config.kernels.asked = kestravin::choice_asked::forced;
    kestravin::run run(config, std::move(inputs), {}, false);
    ASSERT_EQ(run.open(), -1);
    ASSERT_EQ(run.score(), -1);
    ASSERT_EQ(run.finish({}), -1);
    const std::string summary = box.get(forced + ".json");
    for (const char* key : {"kernel", "kernel_pair", "kernel_figures"})
      EXPECT_NE(summary.find(std::string("\"") + key + "\": \"" + forced + "\""), std::string::npos)
          << key << " in " << summary;
    EXPECT_NE(summary.find("\"kernel_choice\": \"forced\""), std::string::npos) << summary;
  }
}

}  // namespace
