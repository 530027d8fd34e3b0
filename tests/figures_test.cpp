// The edge figures: every form of the sweep against the slow reference that
// walks out every optimal alignment, on small pairs built to tie, and the
// banded sweep against the plain one on the edges of bench-style lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compare/engine/engine.h"
#include "compare/engine/plan.h"
#include "compare/dispatch/figure_pass.h"
#include "compare/dispatch/registry.h"
#include "compare/figures/figures.h"
#include "compare/scheme.h"
#include "driver/io/tir_list.h"
#include "figures_reference.h"
#include "generators.h"
#include "process.h"
#include "reference.h"

namespace {

using kestravin::alignment_figures;
using kestravin::figure_scratch;

std::vector<uint8_t> codes(const std::string& s) { return kestravin::encode(s.data(), s.size()); }

// Every way the library computes a pair's figures; the score is the pair's
// exact one where a form takes it.
struct form {
  const char* name;
  std::function<alignment_figures(const std::vector<uint8_t>&, const std::vector<uint8_t>&, int32_t, figure_scratch&)> run;
};
const form forms[] = {
    {"pair_figures",
     [](const auto& a, const auto& b, int32_t, figure_scratch& s) {
       return kestravin::pair_figures(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()),
                                      kestravin::best_kernel().score_pair, s);
     }},
    {"scored_pair_figures",
     [](const auto& a, const auto& b, int32_t score, figure_scratch& s) {
       return kestravin::scored_pair_figures(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), score, s);
     }},
    {"unpacked_pair_figures",
     [](const auto& a, const auto& b, int32_t score, figure_scratch& s) {
       return kestravin::unpacked_pair_figures(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), score, s);
     }},
    {"plain_pair_figures",
     [](const auto& a, const auto& b, int32_t, figure_scratch& s) {
       return kestravin::plain_pair_figures(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), s);
     }},
};

// What the rule exercised over a set of pairs: pairs whose optimal
// alignments differ in matches, and pairs whose best-matching ones differ in
// gap columns. A table that never ties would prove nothing about the rule.
struct rule_tally {
  int matches = 0, gaps = 0;
};

// Every form on (a, b) against the reference's chosen alignment, the derived
// figures against its counted columns.
void expect_reference(const std::string& a, const std::string& b, figure_scratch& scratch, rule_tally* tally = nullptr) {
  reference::optimal_alignments ref;
  ASSERT_TRUE(reference::optimal_figures(a, b, ref)) << a << " / " << b;
  const reference::counted_alignment& c = ref.chosen;
  if (tally) {
    tally->matches += ref.matches_differ > 0;
    tally->gaps += ref.gaps_differ > 0;
  }
  const auto ca = codes(a), cb = codes(b);
  for (const form& f : forms) {
    const alignment_figures got = f.run(ca, cb, int32_t(c.score), scratch);
    SCOPED_TRACE(std::string(f.name) + ": \"" + a + "\" / \"" + b + "\", chosen\n" + c.top + "\n" + c.bottom);
    EXPECT_EQ(got.score, c.score);
    EXPECT_EQ(got.matches, c.matches);
    EXPECT_EQ(got.gaps, c.gaps);
    EXPECT_EQ(got.m, int32_t(a.size()));
    EXPECT_EQ(got.n, int32_t(b.size()));
    EXPECT_EQ(got.aligned(), c.aligned());
    EXPECT_EQ(got.columns(), c.columns());
    EXPECT_EQ(got.transitions(), c.transitions);
    EXPECT_EQ(got.others(), c.others);
  }
}

// Pairs picked by hand, with the figures worked out on paper, so that a
// fault shared by the reference and the library still shows.
TEST(Figures, HandPickedPairs) {
  struct hand_case {
    const char *a, *b;
    int32_t score, matches, gaps;
  };
  const hand_case cases[] = {
      {"", "", 0, 0, 0},
      {"", "ACG", -6, 0, 3},
      {"ACGT", "", -8, 0, 4},
      {"acgt", "ACGT", 8, 4, 0},
      {"NNNN", "NNNN", -4, 0, 0},      // N never matches, not even N
      {"NA", "Na", 1, 1, 0},
      {"AAAA", "AA", 0, 2, 2},         // the two gaps anywhere: same figures
      {"ACCCGT", "ACCGT", 8, 5, 1},    // a homopolymer indel
      {"AG", "GA", 2, 0, 0},           // two transitions beat a match and two gaps
      {"AT", "TG", -2, 1, 2},          // a match and two gaps tie two transversions
      {"ACG", "GAT", -1, 1, 2},
      {"AAGGTCCG", "AACCTAAT", 1, 3, 0},  // three matches both ways; no gaps wins
      {"TGGTCC", "ACCTGAG", -5, 1, 1},
  };
  figure_scratch scratch;
  for (const auto& c : cases) {
    const auto a = codes(c.a), b = codes(c.b);
    for (const form& f : forms) {
      const alignment_figures got = f.run(a, b, c.score, scratch);
      EXPECT_EQ(got.score, c.score) << f.name << " " << c.a << " / " << c.b;
      EXPECT_EQ(got.matches, c.matches) << f.name << " " << c.a << " / " << c.b;
      EXPECT_EQ(got.gaps, c.gaps) << f.name << " " << c.a << " / " << c.b;
    }
    expect_reference(c.a, c.b, scratch);
  }
}

// Short sequences over small alphabets tie the most: runs of one base
// (where an indel can go anywhere in the run), two letters, unknown bytes,
// both cases, and the empty sequence.
std::vector<std::string> small_table(gen::rng& r) {
  const char* alphabets[] = {"ACGT", "AC", "AG", "A", "ACGTN", "acgtACGT", "AN\r"};
  std::vector<std::string> table = {"", "A", "N", "AAAAAA", "AAAA", "CACACA", "ACACAC", "AAGGTCCG", "AACCTAAT",
                                    "CCAGGTC", "GGTGCTG", "TGGTCC", "ACCTGAG", "GTTGAAG", "CAAGCCCC"};
  std::uniform_int_distribution<size_t> length(0, 8);
  for (const char* alphabet : alphabets)
    for (int k = 0; k < 6; ++k) table.push_back(gen::random_sequence(r, length(r), alphabet));
  // A base dropped from or added to a run, and a neighbour of each line.
  for (size_t k = 0, n = table.size(); k < n; ++k) {
    std::string s = table[k];
    if (s.size() > 1) table.push_back(s.substr(0, s.size() / 2) + s.substr(s.size() / 2 + 1));
    table.push_back(gen::mutate(r, s, 0.3, "ACGTN"));
  }
  return table;
}

// Every pair of the table, each way round, on both strands: DiffStrand is
// the reverse complement of the first against the second, and must give the
// figures of the second's reverse complement against the first.
TEST(Figures, EverySmallPairMatchesTheReference) {
  gen::rng r(21);
  const auto table = small_table(r);
  figure_scratch scratch;
  rule_tally tally;
  int pairs = 0;
  for (const auto& a : table)
    for (const auto& b : table) {
      expect_reference(a, b, scratch, &tally);
      const std::string ra = reference::reverse_complement(a), rb = reference::reverse_complement(b);
      expect_reference(ra, b, scratch, &tally);
      const auto q = codes(ra), t = codes(b), q2 = codes(a), t2 = codes(rb);
      const alignment_figures one = kestravin::pair_figures(q.data(), int32_t(q.size()), t.data(), int32_t(t.size()),
                                                            kestravin::best_kernel().score_pair, scratch);
      const alignment_figures other = kestravin::pair_figures(q2.data(), int32_t(q2.size()), t2.data(), int32_t(t2.size()),
                                                              kestravin::best_kernel().score_pair, scratch);
      EXPECT_EQ(one, other) << a << " / " << b;
      ++pairs;
      if (HasFailure()) return;
    }
  // Unrelated pairs a little longer, where the gap columns of equally
  // matching alignments come apart more often.
  for (int k = 0; k < 3000; ++k) {
    const std::string a = gen::random_sequence(r, 5 + r() % 5, gen::bases);
    const std::string b = gen::random_sequence(r, 5 + r() % 5, k % 5 ? gen::bases : "ACGTN");
    expect_reference(a, b, scratch, &tally);
    if (HasFailure()) return;
  }
  EXPECT_GT(pairs, 5000);
  // The table must tie on purpose, both ways the rule breaks ties.
  EXPECT_GT(tally.matches, 100);
  EXPECT_GT(tally.gaps, 10);
}

// row_figures over a small list: every other line an edge of the row, on
// the strand it is marked with, checked against the reference on that
// strand.
TEST(Figures, RowFiguresTakeEachEdgesStrand) {
  gen::rng r(22);
  auto lines = small_table(r);
  lines.resize(40);
  const kestravin::tir_list list = reference::read_list(reference::join(lines));
  figure_scratch scratch;
  const auto chooser = kestravin::make_chooser();
  for (int32_t i = 0; i < list.size(); ++i) {
    const std::string& query = lines[size_t(i)];
    const auto q = codes(query), q_rc = codes(reference::reverse_complement(query));
    std::vector<kestravin::edge> edges;
    for (int32_t j = 0; j < list.size(); j += 1 + (i + j) % 2) {
      const bool same = (i * 7 + j) % 3 != 0;
      const std::string& left = same ? query : reference::reverse_complement(query);
      edges.push_back({j, int32_t(reference::score(left, lines[size_t(j)])), same});
    }
    std::vector<alignment_figures> out(edges.size());
    kestravin::chosen_row_figures(*chooser, q.data(), q_rc.data(), int32_t(q.size()), list.codes.data(),
                                  list.offsets.data(), edges.data(), edges.size(), out.data(), scratch);
    for (size_t k = 0; k < edges.size(); ++k) {
      const std::string left = edges[k].same_strand ? query : reference::reverse_complement(query);
      reference::optimal_alignments ref;
      ASSERT_TRUE(reference::optimal_figures(left, lines[size_t(edges[k].j)], ref));
      EXPECT_EQ(out[k].score, ref.chosen.score) << i << " " << edges[k].j;
      EXPECT_EQ(out[k].matches, ref.chosen.matches) << i << " " << edges[k].j;
      EXPECT_EQ(out[k].gaps, ref.chosen.gaps) << i << " " << edges[k].j;
      EXPECT_EQ(out[k].m, int32_t(query.size()));
      EXPECT_EQ(out[k].n, int32_t(lines[size_t(edges[k].j)].size()));
    }
  }
}

// Every variant of the row pass this CPU runs, on rows of short lines built
// to tie (against the reference) and on bench-style rows with edges of every
// length and score (against the plain sweep), with groups of every size:
// rows of one edge up to rows of hundreds, lanes of unlike lengths.
class EveryFigureVariant : public ::testing::TestWithParam<size_t> {};

TEST_P(EveryFigureVariant, MatchesReferenceAndPlainSweep) {
  const kestravin::figure_variant v = kestravin::figure_variants()[GetParam()];
  if (!v.supported) GTEST_SKIP() << v.name << " is not supported by this CPU";
  auto rc_codes = [](const std::vector<uint8_t>& q) {
    std::vector<uint8_t> r(q.rbegin(), q.rend());
    for (auto& x : r) x = x == kestravin::no_code ? x : uint8_t(3 - x);
    return r;
  };
  figure_scratch scratch;
  {
    gen::rng r(31);
    const auto lines = small_table(r);
    const kestravin::tir_list list = reference::read_list(reference::join(lines));
    for (int32_t i = 0; i < list.size(); ++i) {
      const std::string& query = lines[size_t(i)];
      const auto q = codes(query), q_rc = rc_codes(q);
      std::vector<kestravin::edge> edges;
      for (int32_t j = i % 5; j < list.size(); j += 1 + (i + j) % 3) {
        const bool same = (i + j) % 4 != 0;
        edges.push_back({j, int32_t(reference::score(same ? query : reference::reverse_complement(query), lines[size_t(j)])), same});
      }
      std::vector<alignment_figures> out(edges.size());
      ASSERT_TRUE(kestravin::row_figures_with(v.name, q.data(), q_rc.data(), int32_t(q.size()), list.codes.data(),
                                              list.offsets.data(), edges.data(), edges.size(), out.data(), scratch));
      for (size_t k = 0; k < edges.size(); ++k) {
        reference::optimal_alignments ref;
        ASSERT_TRUE(reference::optimal_figures(edges[k].same_strand ? query : reference::reverse_complement(query),
                                               lines[size_t(edges[k].j)], ref));
        EXPECT_EQ(out[k].score, ref.chosen.score) << v.name << " row " << i << " target " << edges[k].j;
        EXPECT_EQ(out[k].matches, ref.chosen.matches) << v.name << " row " << i << " target " << edges[k].j;
        EXPECT_EQ(out[k].gaps, ref.chosen.gaps) << v.name << " row " << i << " target " << edges[k].j;
      }
    }
  }
  struct list_case {
    uint64_t seed;
    int lines, min_len, max_len;
    double change;
    int32_t cutoff;
  };
  // Bench-style families at the bench's cut-off and others; some lists mix
  // lines past what 32-bit lanes can pack (m + n of 512 or more) with short
  // ones.
  const list_case cases[] = {{1, 300, 30, 150, 0.15, 60}, {2, 300, 30, 150, 0.08, 20}, {3, 120, 100, 600, 0.2, 100},
                             {4, 200, 0, 40, 0.3, -10},  {5, 250, 30, 150, 0.15, 60}, {6, 250, 0, 60, 0.3, -20},
                             {7, 80, 150, 400, 0.1, 100}, {8, 150, 5, 300, 0.2, 10}};
  // Under an emulator a third of the rows, which keeps every list and
  // every group width.
  const int32_t row_step = cli::under_emulator() ? 9 : 3;
  size_t checked = 0;
  for (const auto& c : cases) {
    gen::family_shape shape;
    shape.lines = c.lines;
    shape.min_len = c.min_len;
    shape.max_len = c.max_len;
    shape.change = c.change;
    shape.changes = "ACGTN";
    shape.unrelated = 0.2;
    shape.empty = 0.05;
    const kestravin::tir_list list = reference::read_list(gen::family_text(c.seed, shape));
    const kestravin::owned_plan plan = kestravin::make_plan(list.strings(), nullptr, c.cutoff, kestravin::plan_options());
    kestravin::row_scratch row_scratch;
    for (int32_t i = 0; i < list.size(); i += row_step) {
      std::vector<kestravin::edge> edges;
      kestravin::score_row(*plan, i, row_scratch, edges);
      const int64_t* o = list.offsets.data();
      const std::vector<uint8_t> q(list.codes.begin() + o[i], list.codes.begin() + o[i + 1]), q_rc = rc_codes(q);
      std::vector<alignment_figures> out(edges.size());
      ASSERT_TRUE(kestravin::row_figures_with(v.name, q.data(), q_rc.data(), int32_t(q.size()), list.codes.data(), o,
                                              edges.data(), edges.size(), out.data(), scratch));
      for (size_t k = 0; k < edges.size(); ++k) {
        const int32_t j = edges[k].j;
        const alignment_figures plain = kestravin::plain_pair_figures(
            edges[k].same_strand ? q.data() : q_rc.data(), int32_t(q.size()), list.codes.data() + o[j], int32_t(o[j + 1] - o[j]), scratch);
        ASSERT_EQ(plain.score, edges[k].score) << "seed " << c.seed << " row " << i << " target " << j;
        ASSERT_EQ(out[k], plain) << v.name << " seed " << c.seed << " row " << i << " target " << j;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, row_step == 3 ? 10000u : 3000u);
}

INSTANTIATE_TEST_SUITE_P(Figures, EveryFigureVariant, ::testing::Range<size_t>(0, kestravin::figure_variants().size()),
                         [](const ::testing::TestParamInfo<size_t>& p) {
                           return std::string(kestravin::figure_variants()[p.param].name);
                         });

// Rows from several threads at once, a scratch each, as a run calls the
// pass: the same figures as one thread gives.
TEST(Figures, ConcurrentRowsGiveTheSameFigures) {
  gen::family_shape shape;
  shape.lines = 200;
  shape.change = 0.15;
  shape.unrelated = 0.1;
  const kestravin::tir_list list = reference::read_list(gen::family_text(9, shape));
  const kestravin::owned_plan plan = kestravin::make_plan(list.strings(), nullptr, 40, kestravin::plan_options());
  const int64_t* o = list.offsets.data();
  // The rows share one chooser, whose figure kernels change as it learns.
  const auto chooser = kestravin::make_chooser();
  auto figures_of_row = [&](int32_t i, kestravin::row_scratch& rs, figure_scratch& fs) {
    std::vector<kestravin::edge> edges;
    kestravin::score_row(*plan, i, rs, edges);
    std::vector<uint8_t> rc(list.codes.begin() + o[i], list.codes.begin() + o[i + 1]);
    std::reverse(rc.begin(), rc.end());
    for (auto& x : rc) x = x == kestravin::no_code ? x : uint8_t(3 - x);
    std::vector<alignment_figures> out(edges.size());
    kestravin::chosen_row_figures(*chooser, list.codes.data() + o[i], rc.data(), int32_t(o[i + 1] - o[i]),
                                  list.codes.data(), o, edges.data(), edges.size(), out.data(), fs);
    return out;
  };
  std::vector<std::vector<alignment_figures>> alone(size_t(list.size())), together(size_t(list.size()));
  {
    kestravin::row_scratch rs;
    figure_scratch fs;
    for (int32_t i = 0; i < list.size(); ++i) alone[size_t(i)] = figures_of_row(i, rs, fs);
  }
  std::atomic<int32_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      kestravin::row_scratch rs;
      figure_scratch fs;
      for (int32_t i; (i = next++) < list.size();) together[size_t(i)] = figures_of_row(i, rs, fs);
    });
  for (auto& t : threads) t.join();
  size_t edges = 0;
  for (int32_t i = 0; i < list.size(); ++i) {
    ASSERT_EQ(together[size_t(i)].size(), alone[size_t(i)].size()) << i;
    for (size_t k = 0; k < alone[size_t(i)].size(); ++k) EXPECT_EQ(together[size_t(i)][k], alone[size_t(i)][k]) << i;
    edges += alone[size_t(i)].size();
  }
  EXPECT_GT(edges, 1000u);
}

// The band by its definition: column j of row i is in it exactly when the
// best score of the prefixes and the best of the rest together reach the
// score, with best(x, y) = 2 min(x, y) - 2 |x - y|.
TEST(Figures, BandIsTheCellsTheLengthsAllow) {
  auto best = [](int64_t x, int64_t y) { return 2 * std::min(x, y) - 2 * (x > y ? x - y : y - x); };
  for (int64_t m = 0; m <= 12; ++m)
    for (int64_t n = 0; n <= 12; ++n)
      for (int64_t s = -2 * (m + n) - 2; s <= best(m, n) + 2; ++s)
        for (int64_t i = 0; i <= m; ++i) {
          int64_t lo = n + 1, hi = -1;
          for (int64_t j = 0; j <= n; ++j)
            if (best(i, j) + best(m - i, n - j) >= s) {
              lo = std::min(lo, j);
              hi = std::max(hi, j);
              }
          const kestravin::figure_band band = kestravin::band_of_row(m, n, s, i);
          if (hi < 0) {
            EXPECT_GT(band.lo, band.hi) << m << " " << n << " " << s << " " << i;
          } else {
            EXPECT_EQ(band.lo, lo) << m << " " << n << " " << s << " " << i;
            EXPECT_EQ(band.hi, hi) << m << " " << n << " " << s << " " << i;
          }
        }
}

// A score that is not the pair's must not give wrong figures: too high, too
// low, and out of any pair's range.
TEST(Figures, WrongScoreFallsBackToThePlainSweep) {
  gen::rng r(23);
  figure_scratch scratch;
  for (int k = 0; k < 200; ++k) {
    const std::string a = gen::random_sequence(r, r() % 40, gen::dirty);
    const std::string b = k % 2 ? gen::mutate(r, a, 0.2) : gen::random_sequence(r, r() % 40, gen::dirty);
    const auto ca = codes(a), cb = codes(b);
    const alignment_figures plain = kestravin::plain_pair_figures(ca.data(), int32_t(ca.size()), cb.data(), int32_t(cb.size()), scratch);
    for (int32_t score : {plain.score + 1, plain.score - 1, plain.score + 7, plain.score - 40, INT32_MIN, INT32_MAX}) {
      for (const form& f : forms)
        EXPECT_EQ(f.run(ca, cb, score, scratch), plain) << f.name << " " << score << " " << a << " / " << b;
    }
  }
}

// Related pairs long enough for wide bands, one strand and the other,
// and the packed and unpacked forms, against the plain sweep.
TEST(Figures, LongPairsMatchThePlainSweep) {
  gen::rng r(24);
  figure_scratch scratch;
  for (int k = 0; k < 30; ++k) {
    const std::string a = gen::random_sequence(r, 200 + r() % 1800, gen::dirty);
    const std::string b = gen::mutate(r, k % 3 ? a : reference::reverse_complement(a), 0.05 * (k % 6));
    const auto ca = codes(a), cb = codes(b);
    const alignment_figures plain = kestravin::plain_pair_figures(ca.data(), int32_t(ca.size()), cb.data(), int32_t(cb.size()), scratch);
    for (const form& f : forms) EXPECT_EQ(f.run(ca, cb, plain.score, scratch), plain) << f.name << " " << k;
  }
}

}  // namespace
