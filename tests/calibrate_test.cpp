// Kernels chosen by timing them on the run's own rows: a variant made
// artificially slow is avoided, and so is one that is fast on small calls
// and slow at the run's sizes, the edges staying the same; every mixed
// choice (batch kernel, pair kernel, half cost) gives the literal
// algorithm's edges, whichever rows take which; and the planned work is
// what the pairs within reach of the cut-off hold.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "compare/dispatch/calibrate.h"
#include "compare/compare.h"
#include "compare/engine/engine.h"
#include "compare/engine/plan.h"
#include "compare/kernels/abi.h"
#include "compare/dispatch/registry.h"
#include "driver/io/tir_list.h"
#include "generators.h"
#include "reference.h"
#include "threaded_rows.h"

namespace {

using kestravin::kernel_chooser;
using kestravin::kernel_variant;

std::vector<const kernel_variant*> supported() {
  std::vector<const kernel_variant*> out;
  for (const auto& v : kestravin::kernel_variants())
    if (v.supported() && std::string(v.name) != "scalar") out.push_back(&v);
  return out;
}

std::vector<std::string> family_list(uint64_t seed, int n, int min_len, int max_len) {
  gen::rng rng(seed);
  gen::family_shape shape;
  shape.lines = n;
  shape.min_len = min_len;
  shape.max_len = max_len;
  shape.family_size = 4;
  shape.change = 0.1;
  shape.unrelated = 0.2;
  return gen::family_lines(rng, shape);
}

using clock_type = std::chrono::steady_clock;
void spin_for(clock_type::duration d) {
  const auto until = clock_type::now() + d;
  while (clock_type::now() < until) {
  }
}

// The test-only variants: each wraps the fastest real variant, `real`.
// "spun" spins 2 ms on every call, some hundred times a call's work here, so
// no noise on the machine can make it look fastest. "sized" is the real
// kernel on small calls (at most 128 x 128 cells a lane, the size of the
// scaled sample that once misled the choice), so there it is as fast as
// the fastest, and on larger calls spins four times the call's own time
// after it. The tests then check the choice, never a time.
const kernel_variant* real = nullptr;
constexpr double small_call = 128.0 * 128.0;
void spun_batch(const uint8_t* query, int32_t m, const kestravin::batch& b, int32_t cutoff, int32_t* out) {
  spin_for(std::chrono::milliseconds(2));
  real->score_batch(query, m, b, cutoff, out);
}
int32_t spun_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff, bool band,
                  kestravin::end_rule ends) {
  spin_for(std::chrono::milliseconds(2));
  return real->score_pair(a, m, b, n, cutoff, band, ends);
}
void sized_batch(const uint8_t* query, int32_t m, const kestravin::batch& b, int32_t cutoff, int32_t* out) {
  int32_t longest = 0;
  for (int32_t l = 0; l < b.used; ++l) longest = std::max(longest, b.lengths[l]);
  const auto start = clock_type::now();
  real->score_batch(query, m, b, cutoff, out);
  if (static_cast<double>(m) * longest > small_call) spin_for(4 * (clock_type::now() - start));
}
int32_t sized_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff, bool band,
                   kestravin::end_rule ends) {
  const auto start = clock_type::now();
  const int32_t s = real->score_pair(a, m, b, n, cutoff, band, ends);
  if (static_cast<double>(m) * n > small_call) spin_for(4 * (clock_type::now() - start));
  return s;
}

// Lines of 30-600 bases with a few pairs of related lines of 1,000-1,800,
// whose pairs go to the pair kernel.
std::vector<std::string> mixed_lines(uint64_t seed, int n, int long_pairs) {
  auto lines = family_list(seed, n, 30, 600);
  gen::rng rng(seed + 100);
  for (int k = 0; k < long_pairs; ++k) {
    const std::string base = gen::random_sequence(rng, 1000 + rng() % 800);
    lines.insert(lines.begin() + static_cast<long>(rng() % lines.size()), base);
    lines.push_back(gen::mutate(rng, base, 0.05));
  }
  return lines;
}

// A chooser whose first candidate of both kinds, the one rows take before
// anything is timed, is the test variant `slow`, then every real variant.
std::shared_ptr<kernel_chooser> chooser_with(const kernel_variant* slow) {
  std::vector<kernel_chooser::batch_candidate> batch{{slow, 0}};
  std::vector<const kernel_variant*> pair{slow};
  for (const auto* v : supported()) {
    batch.push_back({v, 0});
    pair.push_back(v);
  }
  return std::make_shared<kernel_chooser>(batch, pair);
}

// Both test variants, first in line for both kinds, lose both: the run's
// rows time them at the run's own sizes. The edges are the plain ones,
// scored one thread and four, whichever rows took which kernels.
TEST(Calibrate, AvoidsSlowVariants) {
  const auto candidates = supported();
  if (candidates.empty()) GTEST_SKIP() << "no vector kernel in this build: the scalar one is the only candidate";
  real = candidates.front();
  struct slow_case {
    const char* name;
    kestravin::batch_kernel batch;
    kestravin::pair_kernel pair;
  };
  const slow_case cases[] = {{"spun", spun_batch, spun_pair}, {"sized", sized_batch, sized_pair}};
  const auto lines = mixed_lines(7, 240, 6);
  const kestravin::tir_list list = reference::read_list(reference::join(lines));
  const int32_t cutoff = 30;
  const std::string expect = reference::plain_edges(lines, cutoff);
  for (const auto& c : cases)
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads));
      kernel_variant slow = *real;
      slow.name = c.name;
      slow.score_batch = c.batch;
      slow.score_pair = c.pair;
      kestravin::plan_options options;
      options.kernels.chooser = chooser_with(&slow);
      const kestravin::owned_plan plan = kestravin::make_plan(list.strings(), nullptr, cutoff, options);
      const std::string got = threads == 1 ? reference::engine_edges(list, cutoff, options, 0, list.size())
                                           : rows_on_threads(*plan, list.size(), threads);
      EXPECT_EQ(got, expect);
      // The one-thread run's chooser is the plan's copy of the options'.
      const kestravin::kernel_choice chosen = options.kernels.chooser->choice();
      EXPECT_NE(chosen.batch, &slow);
      EXPECT_NE(chosen.pair, &slow);
      // The slow one was timed on both kinds before it lost.
      for (const auto& t : options.kernels.chooser->timings()) {
        if (t.variant == c.name) {
          EXPECT_GT(t.reports, 0) << t.kind;
        }
      }
    }
  real = nullptr;
}

// Any choice is exact: the batch kernel of one variant with the pair kernel
// of another, and the engine splitting batches at any half cost (1: every
// batch in halves; 250: only where one half has nothing to score), on lists
// whose long lines send lanes to the pair kernel.
TEST(Calibrate, EveryChoiceMatchesPlainRun) {
  struct list_case {
    uint64_t seed;
    int n, min_len, max_len;
    int long_lines;  // pairs of related lines of 1,000-1,800 bases, among the others
  };
  const list_case cases[] = {{1, 100, 0, 200, 0}, {2, 60, 20, 600, 4}, {3, 5, 1, 40, 0}};
  const int32_t half_costs[] = {0, 1, 67, 250};
  for (const auto& c : cases) {
    auto lines = family_list(c.seed, c.n, c.min_len, c.max_len);
    gen::rng rng(c.seed + 100);
    for (int k = 0; k < c.long_lines; ++k) {
      const std::string base = gen::random_sequence(rng, 1000 + rng() % 800);
      lines.insert(lines.begin() + static_cast<long>(rng() % lines.size()), base);
      lines.push_back(gen::mutate(rng, base, 0.05));
    }
    const kestravin::tir_list list = reference::read_list(reference::join(lines));
    const reference::plain_scores plain(lines);
    ASSERT_EQ(plain.edges(60), reference::plain_edges(lines, 60));
    for (int32_t cutoff : {INT32_MIN, 5, 60}) {
      const std::string expect = plain.edges(cutoff);
      const auto all = supported();
      for (size_t b = 0; b < all.size(); ++b)
        for (const auto* pair_kernel : {all[b], all[(b + 1) % all.size()]})
          for (int32_t half_cost : half_costs) {
            const auto* batch_kernel = all[b];
            // Splitting needs a batch kernel with a narrower half; the
            // scalar kernels only once, they are slow.
            if (half_cost && batch_kernel->width < 32) continue;
            const bool scalar = std::string(batch_kernel->name) == "scalar" || std::string(pair_kernel->name) == "scalar";
            if (scalar && (cutoff != 5 || half_cost)) continue;
            kestravin::plan_options options;
            options.kernels.choice = {batch_kernel, pair_kernel, half_cost};
            ASSERT_EQ(reference::engine_edges(list, cutoff, options, 0, list.size()), expect)
                << "batch " << batch_kernel->name << " pair " << pair_kernel->name << " half_cost " << half_cost
                << " cutoff " << cutoff << " seed " << c.seed;
          }
    }
  }
}

// The planned cells against every pair counted one by one.
TEST(Calibrate, PlannedCellsAreThePairsWithinReach) {
  struct cells_case {
    std::vector<int32_t> lengths;
    int32_t cutoff;
  };
  const cells_case cases[] = {
      {{}, 5},
      {{10}, 5},
      {{0, 0, 3}, INT32_MIN},
      {{30, 30, 30, 100, 150, 1000, 1200, 5000}, 5},
      {{30, 30, 30, 100, 150, 1000, 1200, 5000}, 100},
      {{2, 3, 4, 5, 6, 7, 8, 9, 10}, 16},
      {{1500, 900, 1000, 1000, 4000, 3, 0}, -50},
      {{100, 200}, INT32_MAX},
  };
  const int32_t long_side = 1000;
  for (const auto& c : cases) {
    std::string text;
    for (int32_t n : c.lengths) text += std::string(static_cast<size_t>(n), 'A') + "\n";
    const kestravin::tir_list list = reference::read_list(text);
    ASSERT_EQ(list.size(), static_cast<int32_t>(c.lengths.size()));
    double short_pairs = 0, long_pairs = 0;
    for (size_t i = 0; i < c.lengths.size(); ++i)
      for (size_t j = i + 1; j < c.lengths.size(); ++j) {
        const int64_t m = c.lengths[i], n = c.lengths[j];
        if (kestravin::kernels::best_possible(m, n) < c.cutoff) continue;
        (std::min(m, n) >= long_side ? long_pairs : short_pairs) += static_cast<double>(m * n);
      }
    const kestravin::planned_cells got = kestravin::plan_cells(list.strings(), nullptr, c.cutoff, long_side);
    EXPECT_EQ(got.short_pairs, short_pairs) << "cutoff " << c.cutoff << " lines " << c.lengths.size();
    EXPECT_EQ(got.long_pairs, long_pairs) << "cutoff " << c.cutoff << " lines " << c.lengths.size();
  }
}

}  // namespace
