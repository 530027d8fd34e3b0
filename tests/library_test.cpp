// A list against a library through the engine (the library's one layout,
// pruning, both strands, duplicates on either side, records too long to lay
// out, row limits) against the literal algorithm, for every kernel this CPU
// can run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "compare/dispatch/calibrate.h"
#include "compare/compare.h"
#include "compare/engine/engine.h"
#include "compare/engine/plan.h"
#include "compare/kernels/abi.h"
#include "compare/dispatch/registry.h"
#include "driver/io/edge_format.h"
#include "driver/io/tir_list.h"
#include "generators.h"
#include "kernels_under_test.h"
#include "process.h"
#include "reference.h"
#include "threaded_rows.h"

namespace {

// Every pair's scores on both strands, by distance_calculate of the line
// and the record, and of the line and efIR of the record.
struct plain_library {
  std::vector<std::vector<int32_t>> same, diff;
  plain_library(const std::vector<std::string>& list, const std::vector<std::string>& library) {
    std::vector<std::string> reverse;
    for (const auto& r : library) reverse.push_back(efIR(r));
    for (const auto& line : list) {
      same.emplace_back();
      diff.emplace_back();
      for (size_t j = 0; j < library.size(); ++j) {
        same.back().push_back(distance_calculate(line, library[j]));
        diff.back().push_back(distance_calculate(line, reverse[j]));
      }
    }
  }
  // The edge list of rows [first, last) at `cutoff`, as a run writes it.
  std::string edges(int32_t cutoff, size_t first, size_t last) const {
    std::string out;
    for (size_t i = first; i < last; ++i)
      for (size_t j = 0; j < same[i].size(); ++j) {
        const auto at = static_cast<int32_t>(j);
        if (same[i][j] >= cutoff)
          kestravin::format_edge(out, static_cast<int32_t>(i), {at, same[i][j], true});
        else if (diff[i][j] >= cutoff)
          kestravin::format_edge(out, static_cast<int32_t>(i), {at, diff[i][j], false});
      }
    return out;
  }
};

// The engine's edges of rows [first, last), one thread, rows taken in the
// order `order` gives (a permutation of first..last-1), written in row order.
std::string engine_library(const kestravin::tir_list& list, const kestravin::tir_list& library, int32_t cutoff,
                         kestravin::plan_options options, int32_t first, int32_t last,
                         const std::vector<int32_t>& order) {
  options.row_limit = last;
  const kestravin::code_strings records = library.strings();
  const kestravin::owned_plan plan = kestravin::make_plan(list.strings(), &records, cutoff, options);
  kestravin::row_scratch scratch;
  std::vector<std::vector<kestravin::edge>> rows(static_cast<size_t>(last > first ? last - first : 0));
  for (int32_t i : order) kestravin::score_row(*plan, i, scratch, rows[static_cast<size_t>(i - first)]);
  std::string out;
  for (int32_t i = first; i < last; ++i)
    for (const auto& e : rows[static_cast<size_t>(i - first)]) kestravin::format_edge(out, i, e);
  return out;
}

std::vector<int32_t> ascending(int32_t first, int32_t last) {
  std::vector<int32_t> order(static_cast<size_t>(std::max(0, last - first)));
  std::iota(order.begin(), order.end(), first);
  return order;
}

// Families of related lines, some reverse-complemented, mixed with noise,
// empty lines and soft-masked, N and CR bytes.
std::vector<std::string> family_pool(gen::rng& rng, int n, int min_len, int max_len) {
  return gen::dirty_families(rng, n, min_len, max_len);
}

enum class shape {
  families,    // list and library drawn from one pool of families
  duplicates,  // both sides many copies of a few lines
  long_ones,   // a few lines and records far longer than the rest
};

// The long-line limit the tests lower the engine's to, so that lines of a
// few hundred bases take the path of those too long to lay out.
constexpr int32_t long_limit = 100;

struct library_case {
  int list, library;  // lines on each side
  int min_len, max_len;
  shape kind;
};

struct sides {
  std::vector<std::string> list, library;
};

// The two sides share families, so that edges run between them on both
// strands.
sides make_sides(gen::rng& rng, const library_case& c) {
  sides s;
  const auto pool = family_pool(rng, c.list + c.library, c.min_len, c.max_len);
  switch (c.kind) {
    case shape::duplicates: {
      const std::vector<std::string> few(pool.begin(), pool.begin() + std::max(1, (c.list + c.library) / 8));
      s.list = gen::copies_of(rng, few, c.list);
      s.library = gen::copies_of(rng, few, c.library);
      return s;
    }
    default:
      break;
  }
  for (const auto& line : pool) (s.list.size() < static_cast<size_t>(c.list) && rng() % 2 ? s.list : s.library).push_back(line);
  while (s.library.size() > static_cast<size_t>(c.library)) {
    s.list.push_back(s.library.back());
    s.library.pop_back();
  }
  if (c.kind == shape::long_ones && !s.list.empty()) {
    // Past the lowered limit below, and one relative on the other side;
    // records of exactly the limit and one short of it.
    const std::string big = gen::random_sequence(rng, 700);
    s.library.insert(s.library.begin() + static_cast<std::ptrdiff_t>(s.library.size() / 2), big);
    s.list.push_back(gen::mutate(rng, big, 0.05));
    s.library.push_back(gen::mutate(rng, s.list.front(), 0.05));
    s.library.push_back(gen::random_sequence(rng, long_limit));
    s.library.push_back(gen::random_sequence(rng, long_limit - 1));
    s.list.push_back(gen::random_sequence(rng, long_limit + 20));
  }
  return s;
}

// Pruning off and on, the band off and on, duplicates scored once or not,
// and records past a lowered long-line limit scored one pair at a time.
struct engine_mode {
  bool prune, band, dedup;
  int32_t long_line;
};
const engine_mode modes[] = {
    {false, false, false, 0}, {false, false, true, long_limit}, {true, false, false, 0},
    {true, true, false, 0},   {true, true, true, 0},             {true, true, true, long_limit},
};

const library_case library_cases[] = {
    {0, 5, 0, 30, shape::families},     // no rows
    {4, 0, 0, 30, shape::families},     // an empty library
    {1, 1, 1, 10, shape::families},     //
    {3, 90, 0, 40, shape::families},    // a library longer than the list, and than a batch
    {70, 6, 20, 150, shape::families},  // a list longer than the library
    {30, 40, 0, 400, shape::families},  //
    {10, 128, 0, 150, shape::families}, // whole batches only, at every width
    {50, 80, 20, 150, shape::duplicates},
    {20, 30, 30, 150, shape::long_ones},
};

class LibraryKernel : public ::testing::TestWithParam<size_t> {};

TEST_P(LibraryKernel, MatchesPlainPairs) {
  const kestravin::kernel_variant& k = testing_support::kernels_under_test()[GetParam()];
  if (!k.supported()) GTEST_SKIP() << k.name << " is not supported by this CPU";
  const bool scalar = std::string(k.name) == "scalar";
  // The scalar kernel and the test-only 64-lane variant are most of the time
  // under an emulator; every native run checks them at every cut-off.
  const bool few_cutoffs = (scalar || std::string(k.name) == "generic64") && cli::under_emulator();
  gen::rng rng(2027);
  for (const auto& c : library_cases) {
    const sides s = make_sides(rng, c);
    const kestravin::tir_list list = reference::read_list(reference::join(s.list));
    const kestravin::tir_list library = reference::read_list(reference::join(s.library));
    ASSERT_EQ(static_cast<size_t>(list.size()), s.list.size());
    ASSERT_EQ(static_cast<size_t>(library.size()), s.library.size());
    const plain_library plain(s.list, s.library);
    const int32_t n = list.size();
    for (int32_t cutoff : {INT32_MIN, -100, 0, 5, 30, 120, 250, INT32_MAX}) {
      if (few_cutoffs && !(cutoff == INT32_MIN || cutoff == 30 || cutoff == 250)) continue;
      const std::string expect = plain.edges(cutoff, 0, s.list.size());
      for (const auto& mode : modes) {
        // The scalar kernel ignores the cut-off and the band, and is slow:
        // everything on, and everything off at one cut-off.
        if (scalar && !(mode.band && mode.dedup) && (mode.prune || cutoff != 30)) continue;
        kestravin::plan_options options;
        options.kernels = kestravin::row_kernels::all_on(k);
        options.prune = mode.prune;
        options.band = mode.band;
        options.dedup = mode.dedup;
        options.long_line = mode.long_line;
        ASSERT_EQ(engine_library(list, library, cutoff, options, 0, n, ascending(0, n)), expect)
            << k.name << " prune=" << mode.prune << " band=" << mode.band << " dedup=" << mode.dedup
            << " long_line=" << mode.long_line << " cutoff=" << cutoff << " list=" << c.list
            << " library=" << c.library << " shape=" << static_cast<int>(c.kind);
      }
    }
  }
}

std::string kernel_name(const ::testing::TestParamInfo<size_t>& param) {
  return testing_support::kernels_under_test()[param.param].name;
}

INSTANTIATE_TEST_SUITE_P(Library, LibraryKernel,
                         ::testing::Range<size_t>(0, testing_support::kernels_under_test().size()), kernel_name);

// A part of the rows: rows [first, last) with the limit at `last` give
// exactly those rows of the whole, also when the records only the later
// rows could reach are left out of the layout, and whatever the order the
// rows are taken in (a row of a class may come before or after the one
// that left its edges).
TEST(Library, RowLimitsAndOrder) {
  gen::rng rng(77);
  sides s = make_sides(rng, {60, 50, 10, 150, shape::families});
  const auto extra = gen::copies_of(rng, s.list, 40);
  s.list.insert(s.list.end(), extra.begin(), extra.end());
  s.list.push_back(gen::random_sequence(rng, 1500));  // only it reaches the record below
  s.library.push_back(gen::mutate(rng, s.list.back(), 0.02));
  const kestravin::tir_list list = reference::read_list(reference::join(s.list));
  const kestravin::tir_list library = reference::read_list(reference::join(s.library));
  const plain_library plain(s.list, s.library);
  const int32_t n = list.size();
  struct part {
    int32_t first, last;
  };
  for (const part& at : {part{0, n}, part{0, n - 1}, part{n / 3, 2 * n / 3}, part{n - 1, n}, part{5, 5}}) {
    std::vector<int32_t> shuffled = ascending(at.first, at.last);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    std::vector<int32_t> backwards = ascending(at.first, at.last);
    std::reverse(backwards.begin(), backwards.end());
    for (int32_t cutoff : {INT32_MIN, 40, 300}) {
      const std::string expect = plain.edges(cutoff, static_cast<size_t>(at.first), static_cast<size_t>(at.last));
      for (const auto* order : {&shuffled, &backwards}) {
        kestravin::plan_options options;
        ASSERT_EQ(engine_library(list, library, cutoff, options, at.first, at.last, *order), expect)
            << "rows " << at.first << ".." << at.last << " cutoff=" << cutoff;
      }
    }
  }
}

// Rows scored from many threads at once read the one library layout and
// share the rows of duplicate lines.
TEST(Library, ConcurrentRows) {
  gen::rng rng(41);
  sides s = make_sides(rng, {200, 120, 5, 60, shape::families});
  const auto extra = gen::copies_of(rng, s.list, 150);
  s.list.insert(s.list.begin() + 50, extra.begin(), extra.end());
  const auto library_copies = gen::copies_of(rng, s.library, 60);
  s.library.insert(s.library.end(), library_copies.begin(), library_copies.end());
  const kestravin::tir_list list = reference::read_list(reference::join(s.list));
  const kestravin::tir_list library = reference::read_list(reference::join(s.library));
  const std::string expect = plain_library(s.list, s.library).edges(10, 0, s.list.size());
  kestravin::plan_options options;
  const kestravin::code_strings records = library.strings();
  const kestravin::owned_plan plan = kestravin::make_plan(list.strings(), &records, 10, options);
  for (int round = 0; round < 3; ++round)
    ASSERT_EQ(rows_on_threads(*plan, list.size(), 8), expect) << "round " << round;
}

std::vector<const kestravin::kernel_variant*> supported() {
  std::vector<const kestravin::kernel_variant*> out;
  for (const auto& v : kestravin::kernel_variants())
    if (v.supported()) out.push_back(&v);
  return out;
}

// Lines and records of 1,000-1,800 bases with relatives on the other side,
// so that a library plan sends some lanes to the pair kernel.
void add_long_relatives(gen::rng& rng, sides& s, int count) {
  for (int k = 0; k < count; ++k) {
    const std::string base = gen::random_sequence(rng, 1000 + rng() % 800);
    s.list.insert(s.list.begin() + static_cast<std::ptrdiff_t>(rng() % (s.list.size() + 1)), base);
    s.library.push_back(gen::mutate(rng, base, 0.05));
    s.library.push_back(gen::mutate(rng, base, 0.1));
  }
}

// Any choice is exact against a library too: the batch kernel of one
// variant with the pair kernel of another, and batches split at any half
// cost (1: every batch in halves; 250: only where one half has nothing to
// score).
TEST(Library, EveryChoiceMatchesPlainPairs) {
  gen::rng rng(13);
  sides s = make_sides(rng, {40, 70, 0, 200, shape::families});
  add_long_relatives(rng, s, 3);
  const kestravin::tir_list list = reference::read_list(reference::join(s.list));
  const kestravin::tir_list library = reference::read_list(reference::join(s.library));
  const plain_library plain(s.list, s.library);
  const int32_t n = list.size();
  const auto all = supported();
  for (int32_t cutoff : {INT32_MIN, 5, 60}) {
    const std::string expect = plain.edges(cutoff, 0, s.list.size());
    for (size_t b = 0; b < all.size(); ++b)
      for (const auto* pair_kernel : {all[b], all[(b + 1) % all.size()]})
        for (int32_t half_cost : {0, 1, 67, 250}) {
          const auto* batch_kernel = all[b];
          if (half_cost && batch_kernel->width < 32) continue;  // no narrower half
          const bool scalar = std::string(batch_kernel->name) == "scalar" || std::string(pair_kernel->name) == "scalar";
          if (scalar && (cutoff != 5 || half_cost)) continue;
          kestravin::plan_options options;
          options.kernels.choice = {batch_kernel, pair_kernel, half_cost};
          ASSERT_EQ(engine_library(list, library, cutoff, options, 0, n, ascending(0, n)), expect)
              << "batch " << batch_kernel->name << " pair " << pair_kernel->name << " half_cost " << half_cost
              << " cutoff " << cutoff;
        }
  }
}

// Chosen by the rows of a run against a library as they score it: every
// candidate of each kind listed, the first rows timed, and the edges exact
// whichever rows took which kernels; with nothing to pair, the static
// choice and no chooser.
TEST(Library, MeasuredChoice) {
  gen::rng rng(17);
  sides s = make_sides(rng, {60, 90, 20, 300, shape::families});
  add_long_relatives(rng, s, 2);
  const kestravin::tir_list list = reference::read_list(reference::join(s.list));
  const kestravin::tir_list library = reference::read_list(reference::join(s.library));
  const int32_t cutoff = 30;
  kestravin::plan_options options;
  options.kernels.chooser = kestravin::make_chooser();
  EXPECT_EQ(engine_library(list, library, cutoff, options, 0, list.size(), ascending(0, list.size())),
            plain_library(s.list, s.library).edges(cutoff, 0, s.list.size()));
  const auto timings = options.kernels.chooser->timings();
  for (const auto& v : kestravin::kernel_variants()) {
    if (!v.supported() || std::string(v.name) == "scalar") continue;
    for (const char* kind : {"batch", "pair"}) {
      int found = 0;
      for (const auto& t : timings) found += t.kind == kind && t.variant == v.name;
      EXPECT_GE(found, 1) << kind << " " << v.name;
    }
  }
  // With one candidate (no vector kernel built) nothing is timed: there is
  // nothing to choose.
  int timed = 0, batch_candidates = 0;
  for (const auto& t : timings) {
    timed += t.reports > 0 && t.seconds > 0 && t.cells > 0;
    batch_candidates += t.kind == "batch";
  }
  if (batch_candidates > 1) {
    EXPECT_GT(timed, 0);
  }
  const kestravin::kernel_choice chosen = options.kernels.chooser->choice();
  ASSERT_TRUE(chosen.batch && chosen.batch->supported());
  ASSERT_TRUE(chosen.pair && chosen.pair->supported());

  const kestravin::tir_list none = reference::read_list("");
  for (const auto& [a, b] : {std::pair{&list, &none}, std::pair{&none, &library}}) {
    const kestravin::code_strings records = b->strings();
    const kestravin::kernel_calibration k = kestravin::choose_kernels({}, a->strings(), &records, cutoff, 0, 1);
    EXPECT_TRUE(k.method == "static" || k.method == "forced") << k.method;
    EXPECT_TRUE(k.timings.empty());
    EXPECT_FALSE(k.measured());
  }
}

// The planned cells of a list against a library against every pair counted
// one by one.
TEST(Library, PlannedCellsAreThePairsWithinReach) {
  struct cells_case {
    std::vector<int32_t> list, library;
    int32_t cutoff;
  };
  const std::vector<int32_t> mixed{30, 30, 100, 150, 999, 1000, 1200, 5000, 0};
  const cells_case cases[] = {
      {{}, {10, 20}, 5},
      {{10, 20}, {}, 5},
      {{0, 3}, {0, 0, 3}, INT32_MIN},
      {mixed, mixed, 5},
      {mixed, mixed, 100},
      {mixed, mixed, -3000},
      {{2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 15},
      {{2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 16},
      {{1500, 900, 1000, 4000}, {1000, 1000, 3, 2000, 8000}, -50},
      {{1500, 900, 1000, 4000}, {1000, 1000, 3, 2000, 8000}, 2001},
      {{100, 200}, {100, 200}, INT32_MAX},
  };
  const int32_t long_side = 1000;
  auto text_of = [](const std::vector<int32_t>& lengths) {
    std::string text;
    for (int32_t n : lengths) text += std::string(static_cast<size_t>(n), 'A') + "\n";
    return reference::read_list(text);
  };
  for (const auto& c : cases) {
    const kestravin::tir_list list = text_of(c.list), library = text_of(c.library);
    double short_pairs = 0, long_pairs = 0;
    for (int64_t m : c.list)
      for (int64_t n : c.library) {
        if (kestravin::kernels::best_possible(m, n) < c.cutoff) continue;
        (std::min(m, n) >= long_side ? long_pairs : short_pairs) += static_cast<double>(m * n);
      }
    const kestravin::code_strings records = library.strings();
    const kestravin::planned_cells got = kestravin::plan_cells(list.strings(), &records, c.cutoff, long_side);
    EXPECT_EQ(got.short_pairs, short_pairs) << "cutoff " << c.cutoff << " list " << c.list.size();
    EXPECT_EQ(got.long_pairs, long_pairs) << "cutoff " << c.cutoff << " list " << c.list.size();
  }
}

// The lowered long-line limit serves the square run too: lines at or past
// it are scored one pair at a time there, as ever, for every kernel.
TEST(Library, SquareRunUnderALoweredLongLineLimit) {
  gen::rng rng(23);
  auto lines = family_pool(rng, 60, 0, 160);
  lines.push_back(gen::random_sequence(rng, long_limit));
  lines.insert(lines.begin() + 7, gen::random_sequence(rng, long_limit - 1));
  const kestravin::tir_list list = reference::read_list(reference::join(lines));
  const reference::plain_scores plain(lines);
  for (const auto& k : testing_support::kernels_under_test()) {
    if (!k.supported() || std::string(k.name) == "scalar") continue;
    for (int32_t cutoff : {INT32_MIN, 30}) {
      kestravin::plan_options options;
      options.kernels = kestravin::row_kernels::all_on(k);
      options.long_line = long_limit;
      options.block_rows = 16;
      ASSERT_EQ(reference::engine_edges(list, cutoff, options, 0, list.size()), plain.edges(cutoff))
          << k.name << " cutoff=" << cutoff;
    }
  }
}

}  // namespace
