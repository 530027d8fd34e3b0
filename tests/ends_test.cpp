// --ends free, the overlap: its figures against every alignment of short
// pairs written out one by one, the pruned sweep against the plain one, the
// engine on every kernel variant against the plain overlap score on both
// strands, and the real binary: the edge list, the figures and coverage of
// the shorter line, --part, --resume, --against with --best, the run record
// and --stats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "compare/compare.h"
#include "compare/engine/engine.h"
#include "compare/figures/figures.h"
#include "compare/plain.h"
#include "compare/overlap_bound.h"
#include "compare/scheme.h"
#include "driver/io/edge_filter.h"
#include "driver/io/edge_format.h"
#include "driver/io/tir_list.h"
#include "generators.h"
#include "kernels_under_test.h"
#include "process.h"
#include "reference.h"

namespace {

using kestravin::end_rule;

// ---------------------------------------------------------------------------
// Every alignment of a and b, end gaps free: a path from any cell of the top
// row or left column to any cell of the last row or column, its columns
// counted as it goes. The greatest (score, matches, -gaps, pairs) of all.
using quad = std::tuple<int64_t, int64_t, int64_t, int64_t>;

void walk(const std::string& a, const std::string& b, size_t i, size_t j, quad t, quad& best) {
  if (i == a.size() || j == b.size()) best = std::max(best, t);
  if (i < a.size() && j < b.size()) {
    const bool same = reference::pair(a[i], b[j]) == 2;
    walk(a, b, i + 1, j + 1,
         {std::get<0>(t) + reference::pair(a[i], b[j]), std::get<1>(t) + same, std::get<2>(t), std::get<3>(t) + 1},
         best);
  }
  // An inner gap: only once a pair has been made (before it, the base is an
  // end gap, which the start cell stands for).
  if (std::get<3>(t) > 0) {
    if (i < a.size()) walk(a, b, i + 1, j, {std::get<0>(t) - 2, std::get<1>(t), std::get<2>(t) - 1, std::get<3>(t)}, best);
    if (j < b.size()) walk(a, b, i, j + 1, {std::get<0>(t) - 2, std::get<1>(t), std::get<2>(t) - 1, std::get<3>(t)}, best);
  }
}

quad every_alignment(const std::string& a, const std::string& b) {
  quad best{0, 0, 0, 0};  // the empty overlap
  for (size_t i = 0; i <= a.size(); ++i) walk(a, b, i, 0, {0, 0, 0, 0}, best);
  for (size_t j = 1; j <= b.size(); ++j) walk(a, b, 0, j, {0, 0, 0, 0}, best);
  return best;
}

std::vector<uint8_t> codes(const std::string& s) { return kestravin::encode(s.data(), s.size()); }

TEST(OverlapFigures, AgainstEveryAlignment) {
  gen::rng r(35);
  kestravin::figure_scratch scratch;
  int checked = 0;
  for (int k = 0; k < 3000; ++k) {
    const std::string a = gen::random_sequence(r, r() % 7, k % 3 ? gen::bases : "ACGTN");
    const std::string b = k % 4 == 0 ? gen::mutate(r, a, 0.3, gen::bases) : gen::random_sequence(r, r() % 7, gen::bases);
    const quad want = every_alignment(a, b);
    const auto x = codes(a), y = codes(b);
    const int32_t m = static_cast<int32_t>(x.size()), n = static_cast<int32_t>(y.size());
    const int64_t score = kestravin::plain_overlap_score(x.data(), m, y.data(), n);
    ASSERT_EQ(score, std::get<0>(want)) << a << " / " << b;
    ASSERT_EQ(score, reference::overlap_score(a, b));
    for (const auto& f : {kestravin::plain_overlap_figures(x.data(), m, y.data(), n),
                          kestravin::overlap_figures(x.data(), m, y.data(), n, static_cast<int32_t>(score), scratch)}) {
      ASSERT_EQ(f.score, std::get<0>(want)) << a << " / " << b;
      ASSERT_EQ(f.matches, std::get<1>(want)) << a << " / " << b;
      ASSERT_EQ(f.gaps, -std::get<2>(want)) << a << " / " << b;
      ASSERT_EQ(f.aligned(), std::get<3>(want)) << a << " / " << b;
      ASSERT_EQ(f.end_bases, m + n - 2 * std::get<3>(want) + std::get<2>(want)) << a << " / " << b;
      ASSERT_TRUE(f.overlap);
      ASSERT_EQ(f.coverage_of(), std::min(m, n));
      ++checked;
    }
  }
  EXPECT_EQ(checked, 6000);
}

// Dovetails both ways, containment, empty lines, and pairs past the packed
// form's lengths: the pruned sweep as the plain one, and a wrong score
// answered right.
TEST(OverlapFigures, PrunedAsPlain) {
  gen::rng r(36);
  kestravin::figure_scratch scratch;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int k = 0; k < 300; ++k) {
    const std::string s = gen::random_sequence(r, 20 + r() % 300, gen::bases);
    const size_t cut = r() % (s.size() + 1);
    const std::string other = gen::random_sequence(r, r() % 80, gen::bases);
    switch (k % 5) {
      case 0: pairs.push_back({s, gen::mutate(r, s.substr(cut), 0.05, gen::bases) + other}); break;
      case 1: pairs.push_back({s, other + gen::mutate(r, s.substr(0, cut), 0.05, gen::bases)}); break;
      case 2: pairs.push_back({s, other + gen::mutate(r, s, 0.1, gen::bases) + other}); break;
      case 3: pairs.push_back({s, k % 2 ? "" : other}); break;
      default: pairs.push_back({s, gen::random_sequence(r, s.size(), gen::dirty)}); break;
    }
  }
  const std::string long_one = gen::random_sequence(r, 33000, gen::bases);
  pairs.push_back({long_one, long_one.substr(32900) + "ACGT"});
  pairs.push_back({gen::random_sequence(r, 40, gen::bases) + long_one.substr(0, 200), long_one});
  for (const auto& [a, b] : pairs) {
    const auto x = codes(a), y = codes(b);
    const int32_t m = static_cast<int32_t>(x.size()), n = static_cast<int32_t>(y.size());
    const auto plain = kestravin::plain_overlap_figures(x.data(), m, y.data(), n);
    ASSERT_EQ(plain.score, reference::overlap_score(a, b));
    EXPECT_EQ(kestravin::overlap_figures(x.data(), m, y.data(), n, plain.score, scratch), plain) << a << " / " << b;
    EXPECT_EQ(kestravin::overlap_figures(y.data(), n, x.data(), m, plain.score, scratch).score, plain.score);
    EXPECT_EQ(kestravin::overlap_figures(x.data(), m, y.data(), n, plain.score + 1, scratch), plain);
  }
}

// ---------------------------------------------------------------------------
// The overlap's filters as a cut-off: on random and adversarial pairs under
// filters from a table (thresholds at and around the points where the bound
// changes form, 1/2 and 2/3), every pair whose figures pass scores at least
// its bound, and passes only where the lengths allow it at all.

kestravin::edge_filters filters_of(const std::string& identity, const std::string& coverage, int64_t aligned) {
  kestravin::edge_filters f;
  if (!identity.empty()) f.identity = kestravin::parse_fraction(identity, f.min_identity);
  if (!coverage.empty()) f.coverage = kestravin::parse_fraction(coverage, f.min_coverage);
  if (aligned >= 0) f.aligned = true, f.min_aligned = aligned;
  return f;
}

TEST(OverlapBound, NoPassingPairBelowIt) {
  struct filter_case {
    std::string identity, coverage;
    int64_t aligned;
  };
  const filter_case table[] = {
      {"0.8", "0.8", -1}, {"0.5", "", -1},   {"0.51", "", -1}, {"0.6", "0.5", -1}, {"0.6666", "", 3},
      {"0.6667", "", -1}, {"0.7", "0.9", 10}, {"1", "", -1},    {"0.9", "1", -1},   {"", "0.8", -1},
      {"", "", 20},       {"0.95", "0.3", 0}, {"0", "0", 0},
  };
  gen::rng r(37);
  kestravin::figure_scratch scratch;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int k = 0; k < 1500; ++k) {
    const std::string s = gen::random_sequence(r, r() % 120, k % 2 ? gen::bases : gen::dirty);
    const size_t cut = s.empty() ? 0 : r() % s.size();
    switch (k % 4) {
      case 0: pairs.push_back({s, gen::mutate(r, s, 0.02 * static_cast<double>(k % 9), gen::bases)}); break;
      case 1: pairs.push_back({s, gen::mutate(r, s.substr(cut), 0.05, gen::bases) + gen::random_sequence(r, r() % 30)}); break;
      case 2: pairs.push_back({s.substr(cut / 2), gen::random_sequence(r, r() % 10) + s}); break;
      default: pairs.push_back({s, gen::random_sequence(r, r() % 120)}); break;
    }
  }
  int passing = 0, cut_off = 0;
  for (const auto& c : table) {
    const kestravin::edge_filters f = filters_of(c.identity, c.coverage, c.aligned);
    const kestravin::pass_filters o = kestravin::bound_filters(f);
    for (const auto& [a, b] : pairs) {
      const auto x = codes(a), y = codes(b);
      const int32_t m = static_cast<int32_t>(x.size()), n = static_cast<int32_t>(y.size());
      const auto fig = kestravin::plain_overlap_figures(x.data(), m, y.data(), n);
      const kestravin::pass_bound bound = kestravin::least_passing_overlap(m, n, o);
      if (kestravin::passes(fig, f)) {
        ++passing;
        ASSERT_TRUE(bound.possible) << c.identity << " " << c.coverage << " " << c.aligned << ": " << a << " / " << b;
        ASSERT_GE(fig.score, bound.least) << c.identity << " " << c.coverage << " " << c.aligned << ": " << a << " / "
                                          << b;
      } else {
        cut_off += !bound.possible || fig.score < bound.least;
      }
    }
  }
  // The test holds something on both sides: pairs that pass, and pairs the
  // bound cuts.
  EXPECT_GT(passing, 1000);
  EXPECT_GT(cut_off, 1000);
}

// ---------------------------------------------------------------------------
// Families, dovetailed pieces of them, lines inside others, empty lines.
std::vector<std::string> overlap_list(uint64_t seed, int count) {
  gen::rng r(seed);
  std::vector<std::string> lines;
  std::string ancestor;
  for (int k = 0; k < count; ++k) {
    if (k % 8 == 0) ancestor = gen::random_sequence(r, 60 + r() % 120);
    const size_t cut = r() % ancestor.size();
    // One draw a statement: the order of a call's arguments and of the
    // operands of + is the compiler's, and the list must be the same
    // whichever build makes it.
    const size_t extra = r() % 40;
    const std::string other = gen::random_sequence(r, extra);
    switch (k % 6) {
      case 0: lines.push_back(gen::mutate(r, ancestor, 0.05)); break;
      case 1: lines.push_back(gen::mutate(r, ancestor.substr(cut), 0.05) + other); break;
      case 2: lines.push_back(other + gen::mutate(r, ancestor.substr(0, cut), 0.05)); break;
      case 3: lines.push_back(efIR(ancestor.substr(cut / 2, ancestor.size() / 2))); break;
      case 4: {
        const size_t length = 30 + r() % 100;
        lines.push_back(k % 12 == 4 ? "" : gen::random_sequence(r, length));
        break;
      }
      default: lines.push_back(gen::mutate(r, ancestor, 0.15)); break;
    }
  }
  return lines;
}

class EveryKernelFree : public ::testing::TestWithParam<size_t> {};

TEST_P(EveryKernelFree, EdgesAsThePlainOverlap) {
  const kestravin::kernel_variant& k = testing_support::kernels_under_test()[GetParam()];
  if (!k.supported()) GTEST_SKIP() << k.name << " is not supported by this CPU";
  const auto lines = overlap_list(7, 90);
  const kestravin::tir_list list = reference::read_list(reference::join(lines));
  for (int32_t cutoff : {INT32_MIN, 0, 1, 40, 90, 160, 400}) {
    const std::string expect = reference::overlap_edges(lines, cutoff);
    for (const bool prune : {true, false})
      for (const bool dedup : {true, false}) {
        kestravin::plan_options options;
        options.kernels = kestravin::row_kernels::all_on(k);
        options.prune = prune;
        options.dedup = dedup;
        options.ends = end_rule::free;
        EXPECT_EQ(reference::engine_edges(list, cutoff, options, 0, list.size()), expect)
            << k.name << " cut-off " << cutoff << " prune " << prune << " dedup " << dedup;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, EveryKernelFree,
                         ::testing::Range<size_t>(0, testing_support::kernels_under_test().size()),
                         [](const ::testing::TestParamInfo<size_t>& p) {
                           return std::string(testing_support::kernels_under_test()[p.param].name);
                         });

// ---------------------------------------------------------------------------
// The real binary.

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A suffix of line 0 is a prefix of line 1: 14 bases matched, 28 points,
// coverage 14 / 24 of the shorter line. Globally every base is in a column:
// 31 columns, 23 of them aligned, coverage 23 / 30 of the longer.
const std::string dovetail = "AAAACCCCGGGGTTTTACGTACGTAAGGCT\nACGTACGTAAGGCTTTGACCATGA\n";
const std::string dovetail_edge = "0\t1\t28\tSameStrand\t14\t14\t0\t0\t0\t1.0000\t0.5833\n";

TEST(EndsCli, EdgesAndFiguresOfTheOverlap) {
  cli::sandbox box;
  const auto lines = overlap_list(11, 70);
  box.put("in.dat", reference::join(lines));
  for (const char* threads : {"1", "3"}) {
    const auto r = box.run({"--ends", "free", "-t", threads, "in.dat", "out.dat", "30"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(box.get("out.dat"), reference::overlap_edges(lines, 30)) << threads;
  }
  // Global is the default, and says so nowhere.
  ASSERT_EQ(box.run({"in.dat", "g.dat", "30"}).status, 0);
  ASSERT_EQ(box.run({"--ends=global", "in.dat", "g2.dat", "30"}).status, 0);
  EXPECT_EQ(box.get("g.dat"), reference::plain_edges(lines, 30));
  EXPECT_EQ(box.get("g.dat"), box.get("g2.dat"));
  EXPECT_EQ(box.get("g.dat.kestravin").find("ends:"), std::string::npos);
  EXPECT_EQ(box.get("g.dat.kestravin"), box.get("g2.dat.kestravin"));
  EXPECT_NE(box.get("out.dat.kestravin").find("\nends: free\n"), std::string::npos);

  // The known dovetail: its figures, coverage of the shorter line, and the
  // filter right at it.
  box.put("d.dat", dovetail);
  ASSERT_EQ(box.run({"--ends", "free", "--identity", "d.dat", "d.out", "0"}).status, 0);
  EXPECT_EQ(box.get("d.out"), dovetail_edge);
  // Past the same strand's 14 / 24 the pair falls back on its opposite
  // strand, whose overlap covers more of the shorter line.
  const std::vector<std::pair<std::string, std::string>> at_coverage = {
      {"0.5833", "0\t1\t28\tSameStrand\n"}, {"0.5834", "0\t1\t29\tDiffStrand\n"}};
  for (const auto& [coverage, edge_line] : at_coverage) {
    ASSERT_EQ(box.run({"--ends", "free", "--min-coverage", coverage, "d.dat", "c.out", "0"}).status, 0);
    EXPECT_EQ(box.get("c.out"), edge_line) << coverage;
  }
  ASSERT_EQ(box.run({"--ends", "free", "--identity", "--min-coverage", "0.5834", "d.dat", "c2.out", "0"}).status, 0);
  EXPECT_EQ(box.get("c2.out"), "0\t1\t29\tDiffStrand\t24\t13\t8\t1\t2\t0.5417\t0.9167\n");
  ASSERT_EQ(box.run({"--identity", "d.dat", "dg.out", "-100"}).status, 0);
  EXPECT_EQ(box.get("dg.out"), "0\t1\t14\tSameStrand\t31\t13\t7\t3\t8\t0.4194\t0.7667\n");

  // Coverage 1 of the longer line is out of reach of two lines of different
  // lengths, and the run says so; of the shorter, it is not.
  const auto global_note = box.run({"--min-coverage", "1", "d.dat", "n1.out", "0"});
  const auto free_note = box.run({"--ends", "free", "--min-coverage", "1", "d.dat", "n2.out", "0"});
  EXPECT_NE((global_note.out + global_note.err).find("note: --min-coverage 1 can never be met"), std::string::npos);
  EXPECT_EQ((free_note.out + free_note.err).find("note:"), std::string::npos) << free_note.out << free_note.err;

  // Refused values.
  const auto bad = box.run({"--ends", "local", "in.dat", "x.dat"});
  EXPECT_EQ(bad.status, 255);
  EXPECT_EQ(bad.out.substr(0, bad.out.find('\n')), "invalid end rule 'local' (expected global or free)");
}

// Filtered runs against filtering every pair's figures: the edge is the
// first strand, the same one then the opposite one, whose overlap score
// reaches the cut-off and whose plain figures pass the filters.
TEST(EndsCli, FilteredAsEveryPairsFiguresFiltered) {
  cli::sandbox box;
  const auto lines = overlap_list(15, 70);
  box.put("in.dat", reference::join(lines));
  kestravin::figure_scratch scratch;
  const std::vector<std::pair<std::vector<std::string>, kestravin::edge_filters>> runs = {
      {{"--min-identity", "0.8", "--min-coverage", "0.8"}, filters_of("0.8", "0.8", -1)},
      {{"--min-identity", "0.6"}, filters_of("0.6", "", -1)},
      {{"--min-coverage", "0.5", "--min-aligned", "30"}, filters_of("", "0.5", 30)},
      {{"--min-identity", "0.9", "--min-aligned", "1"}, filters_of("0.9", "", 1)},
  };
  for (const auto& [options, f] : runs)
    for (const int32_t cutoff : {0, 20, 60}) {
      std::string expect;
      for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = i + 1; j < lines.size(); ++j) {
          const std::string rc = efIR(lines[j]);
          for (const bool same : {true, false}) {
            const std::string& b = same ? lines[j] : rc;
            const int64_t score = reference::overlap_score(lines[i], b);
            if (score < cutoff) continue;
            const auto x = codes(lines[i]), y = codes(b);
            const auto fig = kestravin::plain_overlap_figures(x.data(), static_cast<int32_t>(x.size()), y.data(),
                                                              static_cast<int32_t>(y.size()));
            if (!kestravin::passes(fig, f)) continue;
            kestravin::format_edge(expect, static_cast<int32_t>(i),
                                   {static_cast<int32_t>(j), static_cast<int32_t>(score), same});
            break;
          }
        }
      const auto r = box.run(with(with({"--ends", "free"}, options), {"in.dat", "out.dat", std::to_string(cutoff)}));
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(box.get("out.dat"), expect) << options[0] << " " << options[1] << " cut-off " << cutoff;
    }
}

TEST(EndsCli, PartsResumeAndStats) {
  cli::sandbox box;
  const auto lines = overlap_list(12, 80);
  box.put("in.dat", reference::join(lines));
  const std::vector<std::string> free_args = {"--ends", "free", "--identity", "--min-identity", "0.8"};
  ASSERT_EQ(box.run(with(free_args, {"in.dat", "whole.dat", "20", "--stats", "s.json"})).status, 0);
  const std::string whole = box.get("whole.dat");
  ASSERT_GT(std::count(whole.begin(), whole.end(), '\n'), 20);
  EXPECT_NE(box.get("s.json").find("\"ends\": \"free\""), std::string::npos);
  std::string joined;
  for (const char* part : {"1/3", "2/3", "3/3"}) {
    ASSERT_EQ(box.run(with(free_args, {"--part", part, "in.dat", "p.dat", "20"})).status, 0);
    joined += box.get("p.dat");
  }
  EXPECT_EQ(joined, whole);
  // Cut short, then resumed: the record keeps the mode, and a resume in the
  // other mode is refused.
  box.put("whole.dat", whole.substr(0, whole.size() / 2));
  box.put("whole.dat.kestravin", cli::running_record(box.get("whole.dat.kestravin")));
  const auto other = box.run({"--identity", "--min-identity", "0.8", "--resume", "in.dat", "whole.dat", "20"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.out.find("--ends was free"), std::string::npos) << other.out;
  ASSERT_EQ(box.run(with(free_args, {"--resume", "in.dat", "whole.dat", "20"})).status, 0);
  EXPECT_EQ(box.get("whole.dat"), whole);
}

// Names and families: the same edges as the indices, each index its name;
// the families are the components of those edges.
TEST(EndsCli, NamesAndFamilies) {
  cli::sandbox box;
  // FASTA reads blanks and carriage returns as no part of a sequence: the
  // lines here hold bases (either case) and N only.
  auto lines = overlap_list(16, 40);
  for (auto& line : lines)
    for (char& c : line)
      if (!std::strchr("ACGTacgtN", c)) c = 'N';
  std::string fasta;
  for (size_t k = 0; k < lines.size(); ++k) fasta += ">tir" + std::to_string(k) + "\n" + lines[k] + "\n";
  box.put("in.fa", fasta);
  ASSERT_EQ(box.run({"--ends", "free", "in.fa", "idx.dat", "40", "--families", "f.tsv"}).status, 0);
  ASSERT_EQ(box.run({"--ends", "free", "--labels", "in.fa", "named.dat", "40"}).status, 0);
  const std::string idx = box.get("idx.dat");
  EXPECT_EQ(idx, reference::overlap_edges(lines, 40));
  std::string renamed;
  std::vector<std::pair<int32_t, int32_t>> joined;
  for (size_t at = 0; at < idx.size();) {
    const size_t lf = idx.find('\n', at), t1 = idx.find('\t', at), t2 = idx.find('\t', t1 + 1);
    const int32_t i = std::stoi(idx.substr(at, t1 - at)), j = std::stoi(idx.substr(t1 + 1, t2 - t1 - 1));
    joined.push_back({i, j});
    renamed += "tir" + std::to_string(i) + "\ttir" + std::to_string(j) + idx.substr(t2, lf - t2 + 1);
    at = lf + 1;
  }
  EXPECT_EQ(box.get("named.dat"), renamed);
  const std::vector<int32_t> family = reference::families(static_cast<int32_t>(lines.size()), joined);
  std::string expect_families;
  for (size_t k = 0; k < lines.size(); ++k) expect_families += std::to_string(k) + "\t" + std::to_string(family[k]) + "\n";
  EXPECT_EQ(box.get("f.tsv"), expect_families);
}

TEST(EndsCli, AgainstALibraryWithBest) {
  cli::sandbox box;
  const auto lines = overlap_list(13, 30), records = overlap_list(14, 40);
  box.put("in.dat", reference::join(lines));
  box.put("lib.dat", reference::join(records));
  const int32_t cutoff = 25;
  for (const int best : {0, 1, 3}) {
    std::string expect;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::vector<kestravin::edge> hits;
      for (size_t j = 0; j < records.size(); ++j) {
        const int64_t same = reference::overlap_score(lines[i], records[j]);
        const int64_t diff = reference::overlap_score(lines[i], efIR(records[j]));
        if (same >= cutoff)
          hits.push_back({static_cast<int32_t>(j), static_cast<int32_t>(same), true});
        else if (diff >= cutoff)
          hits.push_back({static_cast<int32_t>(j), static_cast<int32_t>(diff), false});
      }
      if (best > 0) {
        std::stable_sort(hits.begin(), hits.end(), [](const kestravin::edge& a, const kestravin::edge& b) {
          if (a.score != b.score) return a.score > b.score;
          return a.same_strand && !b.same_strand;
        });
        if (hits.size() > static_cast<size_t>(best)) hits.resize(static_cast<size_t>(best));
        std::sort(hits.begin(), hits.end(), [](const kestravin::edge& a, const kestravin::edge& b) { return a.j < b.j; });
      }
      for (const auto& e : hits) kestravin::format_edge(expect, static_cast<int32_t>(i), e);
    }
    std::vector<std::string> args = {"--ends", "free", "--against", "lib.dat", "in.dat", "out.dat",
                                     std::to_string(cutoff)};
    if (best > 0) args = with(args, {"--best", std::to_string(best)});
    ASSERT_EQ(box.run(args).status, 0);
    EXPECT_EQ(box.get("out.dat"), expect) << "best " << best;
  }
}

}  // namespace
