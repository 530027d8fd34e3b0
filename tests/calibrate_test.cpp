// Kernels chosen by timing them: a variant made artificially slow is
// avoided and the edges stay the same; every mixed choice (batch kernel,
// pair kernel, half cost) gives the literal algorithm's edges; and the
// planned work is what the pairs within reach of the cut-off hold.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "compare/calibrate.h"
#include "compare/compare.h"
#include "compare/engine/engine.h"
#include "compare/kernels/abi.h"
#include "compare/kernels/registry.h"
#include "driver/io/tir_list.h"
#include "generators.h"
#include "reference.h"

namespace {

using kestravin::kernel_variant;

std::vector<const kernel_variant*> supported() {
  std::vector<const kernel_variant*> out;
  for (const auto& v : kestravin::kernel_variants())
    if (v.supported()) out.push_back(&v);
  return out;
}

kestravin::run_lines lines_of(const kestravin::tir_list& list, int32_t cutoff) {
  return {list.codes.data(), list.offsets.data(), list.size(), cutoff};
}

// The test-only hook: a variant whose every call spins before giving the
// real kernel's answer. 20 ms a call is some ten times a whole pass of the
// scalar kernel over the sample, so no noise on the machine can make it
// look fastest; the test then checks the choice, never a time.
const kernel_variant* spun = nullptr;
void spin() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  while (std::chrono::steady_clock::now() < until) {
  }
}
void spun_batch(const uint8_t* query, int32_t m, const kestravin::batch& b, int32_t cutoff, int32_t* out) {
  spin();
  spun->score_batch(query, m, b, cutoff, out);
}
int32_t spun_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff, bool band) {
  spin();
  return spun->score_pair(a, m, b, n, cutoff, band);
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

// Whichever variant wins a kind, made slow, loses it; the run with what
// is chosen instead writes the same edges.
TEST(Calibrate, AvoidsAVariantMadeSlow) {
  const auto candidates = supported();
  if (candidates.size() < 2) GTEST_SKIP() << "only one kernel runs here";
  const auto lines = family_list(7, 150, 30, 300);
  const kestravin::tir_list list = reference::read_list(reference::join(lines));
  const int32_t cutoff = 30;
  const std::string expect = reference::plain_edges(lines, cutoff);
  const kestravin::kernel_calibration fair = kestravin::measure_kernels(lines_of(list, cutoff), candidates);
  ASSERT_EQ(fair.method, "measured");
  for (const char* kind : {"batch", "pair"}) {
    SCOPED_TRACE(kind);
    const bool batch_kind = std::string(kind) == "batch";
    const kernel_variant* winner = batch_kind ? fair.choice.batch : fair.choice.pair;
    kernel_variant slow = *winner;
    slow.score_batch = spun_batch;
    slow.score_pair = spun_pair;
    spun = winner;
    std::vector<const kernel_variant*> with_slow = candidates;
    for (auto& v : with_slow)
      if (v == winner) v = &slow;
    const kestravin::kernel_calibration k = kestravin::measure_kernels(lines_of(list, cutoff), with_slow);
    EXPECT_NE(k.choice.batch, &slow);
    EXPECT_NE(k.choice.pair, &slow);
    // Every candidate was timed for both kinds, the slow one included.
    for (const auto* v : with_slow)
      for (const char* each : {"batch", "pair"}) {
        int found = 0;
        for (const auto& t : k.timings) found += t.kind == each && t.variant == v->name && t.seconds > 0;
        EXPECT_EQ(found, 1) << each << " " << v->name;
      }
    kestravin::plan_options options;
    options.choice = k.choice;
    EXPECT_EQ(reference::engine_edges(list, cutoff, options, 0, list.size()), expect);
  }
  spun = nullptr;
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
            options.choice = {batch_kernel, pair_kernel, half_cost};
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
    const kestravin::planned_cells got = kestravin::plan_cells(lines_of(list, c.cutoff), long_side);
    EXPECT_EQ(got.short_pairs, short_pairs) << "cutoff " << c.cutoff << " lines " << c.lengths.size();
    EXPECT_EQ(got.long_pairs, long_pairs) << "cutoff " << c.cutoff << " lines " << c.lengths.size();
  }
}

}  // namespace
