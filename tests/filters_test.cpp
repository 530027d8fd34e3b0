// The filters as cut-offs: the least score a passing alignment can have,
// checked against every combination of figures a pair of small lengths
// allows; and the edges of a filtered run, pruned by that bound in every
// kernel, against every pair's figures on both strands filtered after. Then
// the edges against the cut-off: a lower one never loses an edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compare/codes.h"
#include "compare/engine/engine.h"
#include "compare/figures/figures.h"
#include "compare/pass_bound.h"
#include "driver/io/edge_filter.h"
#include "driver/io/edge_format.h"
#include "driver/io/tir_list.h"
#include "driver/run/row_sink.h"
#include "generators.h"
#include "kernels_under_test.h"
#include "process.h"
#include "figures_reference.h"
#include "reference.h"

namespace {

using kestravin::edge_filters;
using kestravin::strand_rule;

edge_filters make_filters(const char* identity, const char* coverage, int64_t aligned) {
  edge_filters f;
  if (identity) {
    EXPECT_TRUE(kestravin::parse_fraction(identity, f.min_identity)) << identity;
    f.identity = true;
  }
  if (coverage) {
    EXPECT_TRUE(kestravin::parse_fraction(coverage, f.min_coverage)) << coverage;
    f.coverage = true;
  }
  if (aligned >= 0) {
    f.min_aligned = aligned;
    f.aligned = true;
  }
  return f;
}

struct filter_case {
  const char* identity;
  const char* coverage;
  int64_t aligned;  // -1: not given
};
// Every filter alone and together, at their ends (0 and 1), at the usual
// 0.8, below one half (where a passing alignment may score below zero), and
// at thresholds of many digits.
const filter_case filter_cases[] = {
    {"0.8", "0.8", -1}, {"0.8", nullptr, -1}, {nullptr, "0.8", -1}, {nullptr, nullptr, 20},
    {"1", nullptr, -1}, {"0", "0", 0},        {"0.3", nullptr, -1}, {"0.999999999999999999", "0.5", 10},
    {"0.7", "0.9", 25}, {nullptr, "1", -1},   {"0.55", nullptr, 200},
};

std::string describe(const filter_case& c) {
  std::string s;
  if (c.identity) s += std::string(" --min-identity ") + c.identity;
  if (c.coverage) s += std::string(" --min-coverage ") + c.coverage;
  if (c.aligned >= 0) s += " --min-aligned " + std::to_string(c.aligned);
  return s;
}

// Every alignment of lengths m and n, as its counts: a aligned columns, of
// them M matches, t transitions and the rest others; its figures and score
// follow. The bound must be at most the score of every one that passes,
// and equal to the least of them.
TEST(PassBound, TheLeastScoreOfEveryPassingAlignment) {
  for (const auto& c : filter_cases) {
    SCOPED_TRACE(describe(c));
    const edge_filters filters = make_filters(c.identity, c.coverage, c.aligned);
    const kestravin::pass_filters bound_filters = kestravin::bound_filters(filters);
    for (int32_t m = 0; m <= 14; ++m)
      for (int32_t n = 0; n <= 14; ++n) {
        bool any = false;
        int64_t least = INT64_MAX;
        for (int32_t a = 0; a <= std::min(m, n); ++a)
          for (int32_t M = 0; M <= a; ++M)
            for (int32_t t = 0; M + t <= a; ++t) {
              kestravin::alignment_figures f;
              f.m = m;
              f.n = n;
              f.matches = M;
              f.gaps = m + n - 2 * a;
              f.score = 2 * M + t - (a - M - t) - 2 * f.gaps;
              if (!kestravin::passes(f, filters)) continue;
              any = true;
              least = std::min<int64_t>(least, f.score);
            }
        const kestravin::pass_bound b = kestravin::least_passing_score(m, n, bound_filters);
        // 0/0 counts as 0 for the filters but not for the bound, which may
        // then allow what no alignment of two empty lines passes.
        if (m + n == 0 && !any) continue;
        ASSERT_EQ(b.possible, any) << m << " x " << n;
        if (any) {
          ASSERT_EQ(b.least, least) << m << " x " << n;
        }
      }
  }
}

TEST(PassBound, LongLengthsStayExact) {
  // 18-digit thresholds times lengths near 2^31 need 128 bits.
  const edge_filters f = make_filters("0.999999999999999999", "0.999999999999999999", -1);
  const auto b = kestravin::least_passing_score(2147483647, 2147483647, kestravin::bound_filters(f));
  ASSERT_TRUE(b.possible);
  EXPECT_EQ(b.least, 2 * int64_t{2147483647});  // every column a match
  const auto c = kestravin::least_passing_score(2147483647, 2147483646, kestravin::bound_filters(f));
  EXPECT_FALSE(c.possible);  // one base short of the coverage asked
}

// Every pair's exact figures on both strands, from the plain sweep.
struct pair_table {
  std::vector<std::vector<kestravin::alignment_figures>> same, diff;
};
pair_table figure_every_pair(const kestravin::tir_list& list, const reference::plain_scores& plain) {
  kestravin::figure_scratch scratch;
  pair_table t;
  const kestravin::code_strings s = list.strings();
  const int32_t n = list.size();
  t.same.resize(static_cast<size_t>(n));
  t.diff.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* q = s.sequence(i);
    const int32_t m = s.length(i);
    std::vector<uint8_t> q_rc(static_cast<size_t>(m));
    for (int32_t k = 0; k < m; ++k) q_rc[k] = kestravin::complement(q[m - 1 - k]);
    for (int32_t j = i + 1; j < n; ++j) {
      t.same[i].push_back(kestravin::plain_pair_figures(q, m, s.sequence(j), s.length(j), scratch));
      t.diff[i].push_back(kestravin::plain_pair_figures(q_rc.data(), m, s.sequence(j), s.length(j), scratch));
      EXPECT_EQ(t.same[i].back().score, plain.same[i][j]);
      EXPECT_EQ(t.diff[i].back().score, plain.diff[i][j]);
    }
  }
  return t;
}

// What a filtered run must write: of each pair's strands that reach the
// cut-off and pass, the first (same, then opposite) or the best (the
// higher score, the same strand on a tie).
std::string filtered_after(const pair_table& t, int32_t cutoff, const edge_filters& filters, strand_rule rule) {
  std::string out;
  const auto n = static_cast<int32_t>(t.same.size());
  for (int32_t i = 0; i < n; ++i) {
    std::vector<kestravin::edge> edges;
    std::vector<kestravin::alignment_figures> figures;
    for (int32_t j = i + 1; j < n; ++j) {
      bool found = false;
      kestravin::edge chosen{};
      kestravin::alignment_figures chosen_f;
      for (const bool same : {true, false}) {
        const kestravin::alignment_figures& f = (same ? t.same : t.diff)[i][static_cast<size_t>(j - i - 1)];
        if (f.score < cutoff || !kestravin::passes(f, filters)) continue;
        if (!found || (rule == strand_rule::best && f.score > chosen.score)) {
          chosen = {j, f.score, same};
          chosen_f = f;
          found = true;
        }
        if (rule == strand_rule::first) break;
      }
      if (found) {
        edges.push_back(chosen);
        figures.push_back(chosen_f);
      }
    }
    kestravin::format_row(out, i, edges, figures.data());
  }
  return out;
}

// The engine with the filters' bound and the run's figure pass, as a run
// writes its rows.
std::string filtered_run(const kestravin::tir_list& list, int32_t cutoff, const edge_filters& filters,
                         strand_rule rule, kestravin::plan_options options) {
  options.filters = kestravin::bound_filters(filters);
  options.strand = rule;
  const kestravin::owned_plan plan = kestravin::make_plan(list.strings(), nullptr, cutoff, options);
  // The figures by the variant under test, or the build's first without one.
  const kestravin::kernel_variant* v = options.kernels.choice.batch;
  if (!v) v = &kestravin::kernel_variants().front();
  kestravin::kernel_chooser figures({{v, 0}}, {v});
  kestravin::row_sink sink;
  sink.figure_edges(list.strings(), list.strings(), figures, true, filters);
  kestravin::row_scratch scratch;
  std::vector<kestravin::edge> row;
  std::string out;
  for (int32_t i = 0; i < list.size(); ++i) {
    row.clear();
    kestravin::score_row(*plan, i, scratch, row);
    sink.take(out, i, row);
  }
  return out;
}

// Related lines on both strands whose lengths differ by up to a third (so
// that coverage cuts some), and pairs built for the bound's edges: a line
// and its copy with k bases changed or cut off, for every k, so that some
// pair sits at each side of each threshold; lines of the same family on
// opposite strands whose same-strand score reaches low cut-offs.
std::vector<std::string> adversarial_list(gen::rng& r) {
  std::vector<std::string> lines;
  const std::string base = gen::random_sequence(r, 40, gen::bases);
  for (int k = 0; k <= 12; k += 2) {
    std::string changed = base;
    for (int x = 0; x < k; ++x) changed[static_cast<size_t>(r() % changed.size())] = "ACGT"[r() % 4];
    lines.push_back(changed);
    lines.push_back(base.substr(0, base.size() - static_cast<size_t>(k)));
    lines.push_back(reference::reverse_complement(gen::mutate(r, base, 0.02 * k, gen::bases)));
  }
  lines.push_back("");
  lines.push_back(base);
  lines.push_back(std::string(40, 'N'));
  return lines;
}

struct filtered_list {
  std::vector<std::string> lines;
  kestravin::tir_list list;
  pair_table figures;
};

const std::vector<filtered_list>& filtered_lists() {
  static const std::vector<filtered_list> all = [] {
    std::vector<filtered_list> v;
    gen::rng r(2024);
    std::vector<std::vector<std::string>> sets = {
        gen::dirty_families(r, 40, 0, 30),
        gen::dirty_families(r, 70, 20, 120),
        gen::copies_of(r, gen::dirty_families(r, 12, 10, 60), 60),
        adversarial_list(r),
    };
    {
      // One line far longer than the rest, scored one pair at a time.
      auto lines = gen::dirty_families(r, 20, 30, 80);
      lines.push_back(gen::random_sequence(r, 3000, gen::bases));
      lines.push_back(gen::mutate(r, lines.back(), 0.05, gen::bases));
      sets.push_back(lines);
    }
    for (auto& lines : sets) {
      const reference::plain_scores plain(lines);
      kestravin::tir_list list = reference::read_list(reference::join(lines));
      pair_table figures = figure_every_pair(list, plain);
      v.push_back({std::move(lines), std::move(list), std::move(figures)});
    }
    return v;
  }();
  return all;
}

class EveryKernelFiltered : public ::testing::TestWithParam<size_t> {};

// Byte for byte the same as computing every figure and filtering after,
// with the bound pruning in every kernel (batch and pair), the band on and
// off, duplicates shared or not, both strand rules.
TEST_P(EveryKernelFiltered, FiltersAsCutoffsMatchFilteringAfter) {
  const kestravin::kernel_variant& k = testing_support::kernels_under_test()[GetParam()];
  if (!k.supported()) GTEST_SKIP() << k.name << " is not supported by this CPU";
  const bool slow = std::string(k.name) == "scalar" || (cli::under_emulator() && std::string(k.name) == "generic64");
  struct mode {
    bool prune, band, dedup;
    int32_t long_line;
  };
  const mode modes[] = {{true, true, true, 0}, {true, false, false, 0}, {false, false, true, 0}, {true, true, false, 64}};
  size_t list_no = 0;
  for (const auto& l : filtered_lists()) {
    ++list_no;
    for (const int32_t cutoff : {INT32_MIN, -40, 0, 20, 60})
      for (const auto& c : filter_cases)
        for (const strand_rule rule : {strand_rule::first, strand_rule::best}) {
          const edge_filters filters = make_filters(c.identity, c.coverage, c.aligned);
          const std::string expect = filtered_after(l.figures, cutoff, filters, rule);
          for (const auto& md : modes) {
            if (slow && (md.long_line || !md.prune)) continue;
            kestravin::plan_options options;
            options.kernels = kestravin::row_kernels::all_on(k);
            options.prune = md.prune;
            options.band = md.band;
            options.dedup = md.dedup;
            options.long_line = md.long_line;
            ASSERT_EQ(filtered_run(l.list, cutoff, filters, rule, options), expect)
                << k.name << " list " << list_no << " cut-off " << cutoff << describe(c)
                << (rule == strand_rule::best ? " --strand best" : "") << " prune=" << md.prune
                << " band=" << md.band << " dedup=" << md.dedup << " long_line=" << md.long_line;
          }
        }
  }
}

std::string kernel_name(const ::testing::TestParamInfo<size_t>& param) {
  return testing_support::kernels_under_test()[param.param].name;
}

INSTANTIATE_TEST_SUITE_P(Filters, EveryKernelFiltered,
                         ::testing::Range<size_t>(0, testing_support::kernels_under_test().size()), kernel_name);

// The pairs (i, j) of an edge list.
std::set<std::pair<int64_t, int64_t>> pairs_of(const std::string& edges) {
  std::set<std::pair<int64_t, int64_t>> out;
  for (const std::string& line : reference::split_lines(edges)) {
    const size_t tab = line.find('\t');
    out.insert({std::stoll(line.substr(0, tab)), std::stoll(line.substr(tab + 1))});
  }
  return out;
}

// A lower cut-off never loses an edge: the pairs with an edge at C1 include
// those at every C2 > C1, under any filters and either strand rule.
TEST(Filters, MonotoneInTheCutoff) {
  gen::rng r(77);
  const int32_t cutoffs[] = {-60, -10, 0, 10, 25, 40, 70};
  for (int round = 0; round < 6; ++round) {
    const auto lines = gen::dirty_families(r, 50, 5 + static_cast<int>(r() % 20), 40 + static_cast<int>(r() % 80));
    const kestravin::tir_list list = reference::read_list(reference::join(lines));
    for (const auto& c : filter_cases)
      for (const strand_rule rule : {strand_rule::first, strand_rule::best}) {
        const edge_filters filters = make_filters(c.identity, c.coverage, c.aligned);
        std::set<std::pair<int64_t, int64_t>> above;
        bool first = true;
        for (auto it = std::rbegin(cutoffs); it != std::rend(cutoffs); ++it) {
          const auto here = pairs_of(filtered_run(list, *it, filters, rule, {}));
          for (const auto& p : above) {
            ASSERT_TRUE(first || here.count(p)) << "round " << round << describe(c)
                                                << (rule == strand_rule::best ? " --strand best" : "") << ": pair "
                                                << p.first << "-" << p.second << " lost at cut-off " << *it;
          }
          above = here;
          first = false;
        }
      }
  }
}

}  // namespace
