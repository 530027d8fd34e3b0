// The whole engine (layout, pruning, strands, kernels) against the literal
// algorithm, for every kernel this CPU can run.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/engine/engine.h"
#include "compare/kernels/registry.h"
#include "driver/edge_format.h"
#include "driver/tir_list.h"
#include "generators.h"
#include "reference.h"

namespace {

// Families of related lines, some reverse-complemented, mixed with noise,
// empty lines and soft-masked, N and CR bytes.
std::vector<std::string> random_list(gen::rng& rng, int n, int min_len, int max_len) {
  gen::family_shape shape;
  shape.lines = n;
  shape.min_len = min_len;
  shape.max_len = max_len;
  shape.family_size = 4;
  shape.change = 0.12;
  shape.unrelated = 0.2;
  shape.empty = 0.1;
  shape.alphabet = gen::dirty;
  return gen::family_lines(rng, shape);
}

struct list_case {
  int n, min_len, max_len;
  int32_t block_rows;
};

TEST(Rows, EveryKernelMatchesPlainRun) {
  const list_case cases[] = {
      {1, 1, 10, 0},     {2, 0, 5, 0},      {40, 0, 30, 0},   {90, 20, 150, 16},
      {150, 30, 150, 64}, {70, 1, 400, 32}, {6, 2000, 3000, 0},
  };
  gen::rng rng(99);
  for (const auto& c : cases) {
    const auto lines = random_list(rng, c.n, c.min_len, c.max_len);
    const kestravin::tir_list list = reference::read_list(reference::join(lines));
    for (int32_t cutoff : {INT32_MIN, -100, 0, 5, 30, 120, INT32_MAX}) {
      const std::string expect = reference::plain_edges(lines, cutoff);
      for (const auto& k : kestravin::kernel_variants()) {
        if (!k.supported()) continue;
        for (int mode = 0; mode < 3; ++mode) {
          kestravin::plan_options options;
          options.kernel = &k;
          options.prune = mode > 0;
          options.band = mode == 2;
          options.block_rows = c.block_rows;
          const std::string got = reference::engine_edges(list, cutoff, options, 0, list.size());
          ASSERT_EQ(got, expect) << k.name << " prune=" << options.prune << " band=" << options.band
                                 << " cutoff=" << cutoff << " n=" << c.n;
        }
      }
    }
  }
}


// Rows scored from many threads at once share the layouts of later lines;
// with tiny blocks the layouts are built, shared and dropped constantly.
TEST(Rows, ConcurrentRowsShareLayouts) {
  gen::rng rng(31);
  const auto lines = random_list(rng, 400, 5, 40);
  const kestravin::tir_list list = reference::read_list(reference::join(lines));
  const std::string expect = reference::plain_edges(lines, 10);
  kestravin::plan_options options;
  options.block_rows = 2;
  kestravin::pair_plan* plan =
      kestravin::make_plan(list.codes.data(), list.offsets.data(), list.size(), 10, options);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::vector<kestravin::edge>> rows(static_cast<size_t>(list.size()));
    std::atomic<int32_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        kestravin::row_scratch scratch;
        for (int32_t i; (i = next++) < list.size();) kestravin::score_row(*plan, i, scratch, rows[i]);
      });
    for (auto& t : threads) t.join();
    std::string got;
    for (int32_t i = 0; i < list.size(); ++i)
      for (const auto& e : rows[i]) kestravin::format_edge(got, i, e);
    ASSERT_EQ(got, expect) << "round " << round;
  }
  kestravin::free_plan(plan);
}

}  // namespace
