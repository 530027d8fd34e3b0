// The whole engine (layout, pruning, strands, kernels) against the literal
// algorithm, for every kernel this CPU can run.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "compare.h"
#include "run.h"

namespace {

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// Families of related lines, some reverse-complemented, mixed with noise,
// empty lines and a few long ones.
std::vector<std::string> random_list(std::mt19937& rng, int n, int min_len, int max_len) {
  static const char alphabet[] = "ACGTACGTACGTACGTacgN\r";
  auto random_seq = [&](int len) {
    std::string s(static_cast<size_t>(len), 'A');
    for (auto& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    return s;
  };
  std::vector<std::string> lines;
  std::string ancestor = random_seq(min_len + static_cast<int>(rng() % (max_len - min_len + 1)));
  for (int k = 0; k < n; ++k) {
    const unsigned kind = rng() % 10;
    if (kind == 0) {
      lines.push_back("");
    } else if (kind < 3) {
      lines.push_back(random_seq(min_len + static_cast<int>(rng() % (max_len - min_len + 1))));
    } else {
      if (rng() % 4 == 0)
        ancestor = random_seq(min_len + static_cast<int>(rng() % (max_len - min_len + 1)));
      std::string s;
      for (char c : ancestor) {
        const unsigned r = rng() % 16;
        if (r == 0) continue;
        s += r == 1 ? alphabet[rng() % 4] : c;
      }
      lines.push_back(rng() % 3 == 0 ? efIR(s) : s);
    }
  }
  return lines;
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
  std::mt19937 rng(99);
  for (const auto& c : cases) {
    const auto lines = random_list(rng, c.n, c.min_len, c.max_len);
    const std::string text = join(lines);
    kestravin::tir_list list;
    ASSERT_TRUE(kestravin::split_lines(text.data(), text.size(), list));
    for (int32_t cutoff : {INT32_MIN, -100, 0, 5, 30, 120, INT32_MAX}) {
      const std::string expect = kestravin::plain_edges(lines, cutoff);
      for (const auto& k : kestravin::kernel_variants()) {
        if (!k.supported()) continue;
        for (bool prune : {false, true}) {
          kestravin::plan_options options;
          options.kernel = &k;
          options.prune = prune;
          options.block_rows = c.block_rows;
          const std::string got = kestravin::engine_edges(list, cutoff, options, 0, list.size());
          ASSERT_EQ(got, expect) << k.name << " prune=" << prune << " cutoff=" << cutoff
                                 << " n=" << c.n;
        }
      }
    }
  }
}

}  // namespace

namespace {

// Rows scored from many threads at once share the layouts of later lines;
// with tiny blocks the layouts are built, shared and dropped constantly.
TEST(Rows, ConcurrentRowsShareLayouts) {
  std::mt19937 rng(31);
  const auto lines = random_list(rng, 400, 5, 40);
  const std::string text = join(lines);
  kestravin::tir_list list;
  ASSERT_TRUE(kestravin::split_lines(text.data(), text.size(), list));
  const std::string expect = kestravin::plain_edges(lines, 10);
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
