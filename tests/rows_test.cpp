// The whole engine (layout, pruning, strands, kernels) against the literal
// algorithm, for every kernel this CPU can run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/engine/engine.h"
#include "compare/engine/plan.h"
#include "compare/dispatch/registry.h"
#include "driver/io/edge_format.h"
#include "driver/io/tir_list.h"
#include "generators.h"
#include "kernels_under_test.h"
#include "process.h"
#include "reference.h"
#include "threaded_rows.h"

namespace {

// Families of related lines, some reverse-complemented, mixed with noise,
// empty lines and soft-masked, N and CR bytes.
std::vector<std::string> random_list(gen::rng& rng, int n, int min_len, int max_len) {
  return gen::dirty_families(rng, n, min_len, max_len);
}

// Many copies of a few lines, in every form (gen::copies_of).
std::vector<std::string> with_duplicates(gen::rng& rng, int n, int min_len, int max_len) {
  return gen::copies_of(rng, random_list(rng, std::max(1, n / 5), min_len, max_len), n);
}

enum class shape { families, duplicates, long_line };

struct list_case {
  int n, min_len, max_len;
  int32_t block_rows;
  shape kind;
};

// One line far longer than the rest, which no short row can reach at most
// cut-offs: it must neither widen a batch nor change an edge.
std::vector<std::string> make_list(gen::rng& rng, const list_case& c) {
  switch (c.kind) {
    case shape::duplicates:
      return with_duplicates(rng, c.n, c.min_len, c.max_len);
    case shape::long_line: {
      auto lines = random_list(rng, c.n, c.min_len, c.max_len);
      lines.insert(lines.begin() + c.n / 2, gen::random_sequence(rng, 5000));
      lines.push_back(gen::mutate(rng, lines[static_cast<size_t>(c.n / 2)], 0.05));
      return lines;
    }
    default:
      return random_list(rng, c.n, c.min_len, c.max_len);
  }
}

// Pruning off and on, the band off and on, duplicates scored once or not.
struct engine_mode {
  bool prune, band, dedup;
};
const engine_mode modes[] = {
    {false, false, false}, {false, false, true}, {true, false, false}, {true, true, false}, {true, true, true},
};

// One test per kernel, so that each is a test of its own size (the slowest
// under an emulator stays well inside its timeout) and they run side by side.
class EveryKernel : public ::testing::TestWithParam<size_t> {};

TEST_P(EveryKernel, MatchesPlainRun) {
  const kestravin::kernel_variant& k = testing_support::kernels_under_test()[GetParam()];
  if (!k.supported()) GTEST_SKIP() << k.name << " is not supported by this CPU";
  const list_case cases[] = {
      {1, 1, 10, 0, shape::families},     {2, 0, 5, 0, shape::families},
      {40, 0, 30, 0, shape::families},    {90, 20, 150, 16, shape::families},
      {150, 30, 150, 64, shape::families}, {70, 1, 400, 32, shape::families},
      {6, 2000, 3000, 0, shape::families}, {120, 0, 60, 8, shape::duplicates},
      {200, 30, 150, 64, shape::duplicates}, {3, 1, 4, 0, shape::duplicates},
      {60, 30, 150, 16, shape::long_line},
  };
  gen::rng rng(99);
  for (const auto& c : cases) {
    const auto lines = make_list(rng, c);
    const kestravin::tir_list list = reference::read_list(reference::join(lines));
    const reference::plain_scores plain(lines);
    ASSERT_EQ(plain.edges(30), reference::plain_edges(lines, 30));
    for (int32_t cutoff : {INT32_MIN, -100, 0, 5, 30, 120, 250, INT32_MAX}) {
      const std::string expect = plain.edges(cutoff);
      {
        // The scalar kernel ignores the cut-off and the band, and is slow:
        // everything on, and everything off at one cut-off.
        const bool scalar = std::string(k.name) == "scalar";
        // The test-only 64-lane variant (scalar code on a host without wide
        // vectors) and the scalar kernel are most of this test's time under
        // an emulator; every native run checks them at every cut-off, so
        // there they take three: none, one that bands the sweep, one that
        // rules out most lanes.
        if ((scalar || std::string(k.name) == "generic64") && cli::under_emulator() &&
            !(cutoff == INT32_MIN || cutoff == 30 || cutoff == 250))
          continue;
        for (const auto& mode : modes) {
          if (scalar && !(mode.band && mode.dedup) && (mode.prune || cutoff != 30)) continue;
          kestravin::plan_options options;
          options.kernels = kestravin::row_kernels::all_on(k);
          options.prune = mode.prune;
          options.band = mode.band;
          options.dedup = mode.dedup;
          options.block_rows = c.block_rows;
          const std::string got = reference::engine_edges(list, cutoff, options, 0, list.size());
          ASSERT_EQ(got, expect) << k.name << " prune=" << mode.prune << " band=" << mode.band
                                 << " dedup=" << mode.dedup << " cutoff=" << cutoff << " n=" << c.n
                                 << " shape=" << static_cast<int>(c.kind);
        }
      }
    }
  }
}

std::string kernel_name(const ::testing::TestParamInfo<size_t>& param) {
  return testing_support::kernels_under_test()[param.param].name;
}

INSTANTIATE_TEST_SUITE_P(Rows, EveryKernel, ::testing::Range<size_t>(0, testing_support::kernels_under_test().size()),
                         kernel_name);

// Cut-offs right at the scores of the list's own pairs, where the band is
// narrowest and an off-by-one in it would show.
TEST(Rows, CutoffsAtScores) {
  gen::rng rng(5);
  gen::family_shape shape;
  shape.lines = 50;
  shape.min_len = 40;
  shape.max_len = 200;
  shape.change = 0.05;
  shape.family_size = 5;
  const auto lines = gen::family_lines(rng, shape);
  const kestravin::tir_list list = reference::read_list(reference::join(lines));
  const reference::plain_scores plain(lines);
  for (int x = 0; x < 6; ++x) {
    const std::string& a = lines[rng() % lines.size()];
    const std::string& b = lines[rng() % lines.size()];
    const int32_t s = distance_calculate(a, b);
    for (int32_t cutoff : {s - 1, s, s + 1}) {
      const std::string expect = plain.edges(cutoff);
      for (const auto& k : testing_support::kernels_under_test()) {
        if (!k.supported()) continue;
        kestravin::plan_options options;
        options.kernels = kestravin::row_kernels::all_on(k);
        ASSERT_EQ(reference::engine_edges(list, cutoff, options, 0, list.size()), expect)
            << k.name << " cutoff=" << cutoff;
      }
    }
  }
}


// Rows scored from many threads at once share the layouts of later lines;
// with tiny blocks the layouts are built, shared and dropped constantly.
TEST(Rows, ConcurrentRowsShareLayouts) {
  gen::rng rng(31);
  auto lines = random_list(rng, 400, 5, 40);
  const auto copies = with_duplicates(rng, 100, 5, 40);
  lines.insert(lines.begin() + 150, copies.begin(), copies.end());
  const kestravin::tir_list list = reference::read_list(reference::join(lines));
  const std::string expect = reference::plain_edges(lines, 10);
  kestravin::plan_options options;
  options.block_rows = 2;
  const kestravin::owned_plan plan = kestravin::make_plan(list.strings(), nullptr, 10, options);
  for (int round = 0; round < 3; ++round)
    ASSERT_EQ(rows_on_threads(*plan, list.size(), 8), expect) << "round " << round;
}

}  // namespace
