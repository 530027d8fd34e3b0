// --identity and the filters on the real binary, one fresh directory per
// case: the seven columns against a count of the alignment's own columns,
// the filters at the exact edge of a known pair, refused values, and the
// filters through --part, --resume, compressed output, --labels,
// --families and --stats; and all of it in runs against a library, with
// --best choosing among the edges that pass.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "driver/io/edge_filter.h"
#include "generators.h"
#include "messages.h"
#include "process.h"

namespace {

// ---------------------------------------------------------------------------
// An independent count. The best score of every pair of prefixes is tabled
// in full; of the paths through the table that keep the optimal score, a
// second table finds the most matches, and among those a third the fewest
// gap columns. One such path is traced back and its columns counted one by
// one, so that no figure comes from a formula.

int base_code(char c) {
  switch (c) {
    case 'A': case 'a': return 0;
    case 'C': case 'c': return 1;
    case 'G': case 'g': return 2;
    case 'T': case 't': return 3;
    default: return 4;
  }
}

// A column of two bases: 2 for a match, 1 for a transition (A-G, C-T), -1
// for anything else, any byte other than a base included.
int column_score(char x, char y) {
  const int a = base_code(x), b = base_code(y);
  if (a == 4 || b == 4) return -1;
  if (a == b) return 2;
  return (a ^ b) == 2 ? 1 : -1;
}

std::string reverse_complement(const std::string& s) {
  std::string out;
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    switch (*it) {
      case 'A': case 'a': out += 'T'; break;
      case 'C': case 'c': out += 'G'; break;
      case 'G': case 'g': out += 'C'; break;
      case 'T': case 't': out += 'A'; break;
      default: out += 'N';
    }
  }
  return out;
}

struct figures {
  int64_t score = 0, columns = 0, matches = 0, transitions = 0, others = 0, gaps = 0, aligned = 0;
  int64_t longer = 0;
};

figures count_figures(const std::string& a, const std::string& b) {
  const size_t m = a.size(), n = b.size();
  const int64_t lowest = INT64_MIN / 4;
  auto table = [&](int64_t v) { return std::vector<std::vector<int64_t>>(m + 1, std::vector<int64_t>(n + 1, v)); };
  auto s = table(0);
  for (size_t i = 0; i <= m; ++i)
    for (size_t j = 0; j <= n; ++j) {
      if (i == 0 && j == 0) continue;
      int64_t best = lowest;
      if (i && j) best = std::max(best, s[i - 1][j - 1] + column_score(a[i - 1], b[j - 1]));
      if (i) best = std::max(best, s[i - 1][j] - 2);
      if (j) best = std::max(best, s[i][j - 1] - 2);
      s[i][j] = best;
    }
  // The steps into (i, j) that an optimal path may take: those that reach
  // s[i][j] exactly.
  auto diag_ok = [&](size_t i, size_t j) { return i && j && s[i - 1][j - 1] + column_score(a[i - 1], b[j - 1]) == s[i][j]; };
  auto up_ok = [&](size_t i, size_t j) { return i && s[i - 1][j] - 2 == s[i][j]; };
  auto left_ok = [&](size_t i, size_t j) { return j && s[i][j - 1] - 2 == s[i][j]; };
  auto same = [&](char x, char y) { return base_code(x) != 4 && base_code(x) == base_code(y); };
  // Most matches over the optimal paths into (i, j), then fewest gaps.
  auto mat = table(lowest), gp = table(0);
  mat[0][0] = 0;
  for (size_t i = 0; i <= m; ++i)
    for (size_t j = 0; j <= n; ++j) {
      if (i == 0 && j == 0) continue;
      int64_t best = lowest, fewest = 0;
      auto offer = [&](int64_t mt, int64_t g) {
        if (mt > best || (mt == best && g < fewest)) best = mt, fewest = g;
      };
      if (diag_ok(i, j)) offer(mat[i - 1][j - 1] + same(a[i - 1], b[j - 1]), gp[i - 1][j - 1]);
      if (up_ok(i, j)) offer(mat[i - 1][j], gp[i - 1][j] + 1);
      if (left_ok(i, j)) offer(mat[i][j - 1], gp[i][j - 1] + 1);
      mat[i][j] = best;
      gp[i][j] = fewest;
    }
  figures f;
  f.score = s[m][n];
  f.longer = static_cast<int64_t>(std::max(m, n));
  for (size_t i = m, j = n; i || j;) {
    ++f.columns;
    if (diag_ok(i, j) && mat[i - 1][j - 1] + same(a[i - 1], b[j - 1]) == mat[i][j] && gp[i - 1][j - 1] == gp[i][j]) {
      const int c = column_score(a[i - 1], b[j - 1]);
      ++(same(a[i - 1], b[j - 1]) ? f.matches : c == 1 ? f.transitions : f.others);
      ++f.aligned;
      --i, --j;
    } else if (up_ok(i, j) && mat[i - 1][j] == mat[i][j] && gp[i - 1][j] + 1 == gp[i][j]) {
      ++f.gaps;
      --i;
    } else {
      EXPECT_TRUE(left_ok(i, j) && mat[i][j - 1] == mat[i][j] && gp[i][j - 1] + 1 == gp[i][j]);
      ++f.gaps;
      --j;
    }
  }
  EXPECT_EQ(f.matches, mat[m][n]);
  EXPECT_EQ(f.gaps, gp[m][n]);
  return f;
}

// num / den with four decimals, halves up, in whole numbers; 0/0 as 0.
std::string four_decimals(int64_t num, int64_t den) {
  if (den == 0) return "0.0000";
  int64_t q = num * 10000 / den;
  if (2 * (num * 10000 - q * den) >= den) ++q;
  return std::to_string(q / 10000) + "." + std::to_string(10000 + q % 10000).substr(1);
}

std::string figure_columns(const figures& f) {
  return std::to_string(f.columns) + "\t" + std::to_string(f.matches) + "\t" + std::to_string(f.transitions) + "\t" +
         std::to_string(f.others) + "\t" + std::to_string(f.gaps) + "\t" + four_decimals(f.matches, f.columns) + "\t" +
         four_decimals(f.aligned, f.longer);
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == by) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::vector<std::string> lines_of(const std::string& list) { return split(list, '\n'); }

// The edge list's first four columns.
std::string first_four(const std::string& edges) {
  std::string out;
  for (const std::string& line : lines_of(edges)) {
    const auto f = split(line, '\t');
    out += f[0] + "\t" + f[1] + "\t" + f[2] + "\t" + f[3] + "\n";
  }
  return out;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The known pair: 10 columns, 8 matches, a transition, a gap, 9 columns
// aligned, the longer 10 long: identity 0.8, coverage 0.9 exactly. Then two
// empty lines, an edge of score 0 with no column at all.
const std::string known_pair = "CCGTAATGCC\nCCGTAATCT\n\n\n";
const std::string known_edge = "0\t1\t15\tSameStrand\t10\t8\t1\t0\t1\t0.8000\t0.9000\n";
const std::string empty_edge = "2\t3\t0\tSameStrand\t0\t0\t0\t0\t0\t0.0000\t0.0000\n";

const std::string four_lines = "AAAACCCC\nGGGGTTTT\nAAAAAAAA\nTTTTTTTT\n";

// A list with many edges on both strands, N among its bases.
const std::string& family_list() {
  static const std::string list = gen::edge_list(21, 60, 15, 45);
  return list;
}

// ---------------------------------------------------------------------------

// The written fractions against the rounding above, halves and the widest
// counts included, and the thresholds as read.
TEST(EdgeFilter, FractionsAndThresholds) {
  std::vector<std::pair<int64_t, int64_t>> fractions = {
      {0, 0}, {0, 7}, {7, 7}, {1, 3}, {2, 3}, {1, 32}, {3, 32}, {1, 20000}, {3, 20000}, {1, 20001},
      {19999, 20000}, {39999, 40000}, {4294967294, 4294967295}, {2147483647, 4294967295}};
  std::mt19937_64 r(5);
  for (int k = 0; k < 2000; ++k) {
    const int64_t den = static_cast<int64_t>(r() % 5000) + 1;
    fractions.push_back({static_cast<int64_t>(r() % static_cast<uint64_t>(den + 1)), den});
  }
  for (const auto& [num, den] : fractions) {
    char text[kestravin::fraction_chars];
    EXPECT_EQ(kestravin::put_fraction(text, num, den), text + sizeof text);
    EXPECT_EQ(std::string(text, sizeof text), four_decimals(num, den)) << num << "/" << den;
  }
  EXPECT_EQ(four_decimals(1, 32), "0.0313");
  EXPECT_EQ(four_decimals(1, 20000), "0.0001");

  struct threshold_case {
    const char* text;
    bool ok;
    uint64_t numerator;
    int32_t digits;
    const char* canonical;
  };
  const threshold_case cases[] = {
      {"0.8", true, 8, 1, "0.8"},       {".8", true, 8, 1, "0.8"},         {"0.800", true, 8, 1, "0.8"},
      {"00.05", true, 5, 2, "0.05"},    {"1", true, 1, 0, "1"},            {"1.000", true, 1, 0, "1"},
      {"1.", true, 1, 0, "1"},          {"0", true, 0, 0, "0"},            {"0.0", true, 0, 0, "0"},
      {"0.000000000000000001", true, 1, 18, "0.000000000000000001"},
      {"0.9999999999999999990", true, 999999999999999999, 18, "0.999999999999999999"},
      {"0.0000000000000000001", false, 0, 0, ""},
      {"1.5", false, 0, 0, ""},         {"2", false, 0, 0, ""},            {"", false, 0, 0, ""},
      {".", false, 0, 0, ""},           {"0.8.", false, 0, 0, ""},         {"-0", false, 0, 0, ""},
      {"1e0", false, 0, 0, ""},         {"0,8", false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    kestravin::decimal_fraction f;
    ASSERT_EQ(kestravin::parse_fraction(c.text, f), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(f.numerator, c.numerator);
    EXPECT_EQ(f.digits, c.digits);
    EXPECT_EQ(kestravin::fraction_text(f), c.canonical);
  }
}

TEST(IdentityCli, ColumnsOfSmallLists) {
  struct columns_case {
    const char* name;
    std::string input;
    std::vector<std::string> args;  // after "in.dat out.dat"
    std::string edges;
  };
  // Worked by hand: AAAACCCC against GGGGTTTT is eight transitions; against
  // AAAAAAAA four matches and four transversions; and so on.
  const columns_case cases[] = {
      {"four lines at cut-off 4", four_lines, {"4"},
       "0\t1\t8\tSameStrand\t8\t0\t8\t0\t0\t0.0000\t1.0000\n"
       "0\t2\t4\tSameStrand\t8\t4\t0\t4\t0\t0.5000\t1.0000\n"
       "0\t3\t4\tDiffStrand\t8\t4\t0\t4\t0\t0.5000\t1.0000\n"
       "1\t2\t4\tDiffStrand\t8\t4\t0\t4\t0\t0.5000\t1.0000\n"
       "1\t3\t4\tSameStrand\t8\t4\t0\t4\t0\t0.5000\t1.0000\n"
       "2\t3\t16\tDiffStrand\t8\t8\t0\t0\t0\t1.0000\t1.0000\n"},
      {"the known pair and two empty lines", known_pair, {"0"}, known_edge + empty_edge},
      // 3 of 4 bases against a gap: 1 match of 4 columns, coverage 1/4.
      {"a short line", "A\nAAAA\n", {"-100"}, "0\t1\t-4\tSameStrand\t4\t1\t0\t0\t3\t0.2500\t0.2500\n"},
      {"an N is a mismatch of its own", "ACGTN\nACGTA\n", {"0"},
       "0\t1\t7\tSameStrand\t5\t4\t0\t1\t0\t0.8000\t1.0000\n"},
      {"an empty line against three bases", "\nACG\n", {"-6"}, "0\t1\t-6\tSameStrand\t3\t0\t0\t0\t3\t0.0000\t0.0000\n"},
      // The CR is a base of the line, set against a gap.
      {"a CR kept in the line", "ACGT\r\nACGT\n", {"6"}, "0\t1\t6\tSameStrand\t5\t4\t0\t0\t1\t0.8000\t0.8000\n"},
      {"lower case matches upper case", "acgtac\nACGTAC\n", {"12"},
       "0\t1\t12\tSameStrand\t6\t6\t0\t0\t0\t1.0000\t1.0000\n"},
      // 2/3 is 0.66666...: rounded up; 1/3 down.
      {"thirds round to the nearest", "AAA\nAAG\nAGG\n", {"-100"},
       "0\t1\t5\tSameStrand\t3\t2\t1\t0\t0\t0.6667\t1.0000\n"
       "0\t2\t4\tSameStrand\t3\t1\t2\t0\t0\t0.3333\t1.0000\n"
       "1\t2\t5\tSameStrand\t3\t2\t1\t0\t0\t0.6667\t1.0000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("in.dat", c.input);
    const auto r = box.run(with({"--identity", "in.dat", "out.dat"}, c.args));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(expected::without_base_notes(r.out) + r.err, "");
    EXPECT_EQ(box.get("out.dat"), c.edges);
    // The first four columns are the edge list without --identity.
    const auto plain = box.run(with({"in.dat", "plain.dat"}, c.args));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(box.get("plain.dat"), first_four(c.edges));
  }
}

// Every edge of a list of families, on both strands, against the count of
// its own alignment; and the counted score is the edge's.
TEST(IdentityCli, ColumnsMatchAnIndependentCount) {
  cli::sandbox box;
  box.put("in.dat", family_list());
  const auto r = box.run({"--identity", "-t", "3", "in.dat", "out.dat", "10"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> list = lines_of(family_list());
  const std::vector<std::string> edges = lines_of(box.get("out.dat"));
  ASSERT_GT(edges.size(), 100u);
  size_t diff = 0;
  for (const std::string& line : edges) {
    const auto f = split(line, '\t');
    ASSERT_EQ(f.size(), 11u) << line;
    const std::string& a = list[std::stoul(f[0])];
    const std::string& b = list[std::stoul(f[1])];
    const bool same = f[3] == "SameStrand";
    diff += !same;
    const figures counted = count_figures(same ? a : reverse_complement(a), b);
    EXPECT_EQ(std::to_string(counted.score), f[2]) << line;
    EXPECT_EQ(line.substr(line.find(same ? "SameStrand\t" : "DiffStrand\t") + 11), figure_columns(counted)) << line;
  }
  EXPECT_GT(diff, 10u);
}

// Each filter at the exact figures of the known pair: a threshold equal to
// the edge's fraction keeps it, however many digits say so, and one a
// digit above drops it, where a double could not tell them apart. The
// empty pair (0/0) passes only thresholds of 0.
TEST(IdentityCli, FilterBoundaries) {
  struct boundary_case {
    std::vector<std::string> filters;
    bool pair_kept, empty_kept;
    bool noted = false;  // the lengths alone rule every pair out, and the run says so
  };
  const boundary_case cases[] = {
      {{}, true, true},
      {{"--min-identity", "0.8"}, true, false},
      {{"--min-identity", ".8"}, true, false},
      {{"--min-identity=0.80000"}, true, false},
      {{"--min-identity", "0.799999999999999999"}, true, false},
      {{"--min-identity", "0.8001"}, false, false},
      {{"--min-identity", "0.800000000000000001"}, false, false},
      {{"--min-identity", "0.9"}, false, false},  // the coverage, not the identity
      {{"--min-identity", "0"}, true, true},
      {{"--min-identity", "0.0001"}, true, false},
      {{"--min-identity", "1"}, false, false},
      {{"--min-coverage", "0.9"}, true, false},
      {{"--min-coverage=0.900000000000000000"}, true, false},
      {{"--min-coverage", "0.9001"}, false, false, true},
      {{"--min-coverage", "0.900000000000000001"}, false, false, true},
      {{"--min-coverage", "0"}, true, true},
      {{"--min-aligned", "9"}, true, false},
      {{"--min-aligned=10"}, false, false, true},  // the columns, not those aligned
      {{"--min-aligned", "0"}, true, true},
      {{"--min-aligned", "1"}, true, false},
      {{"--min-identity", "0.8", "--min-coverage", "0.9", "--min-aligned", "9"}, true, false},
      {{"--min-identity", "0.8", "--min-coverage", "0.9", "--min-aligned", "10"}, false, false, true},
      {{"--min-identity", "0", "--min-coverage", "0", "--min-aligned", "0"}, true, true},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& w : c.filters) name += w + " ";
    SCOPED_TRACE(name);
    const std::string expect = (c.pair_kept ? known_edge : "") + (c.empty_kept ? empty_edge : "");
    cli::sandbox box;
    box.put("in.dat", known_pair);
    const auto r = box.run(with(with({"--identity"}, c.filters), {"in.dat", "out.dat", "0"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("note: ", 0) == 0, c.noted) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(box.get("out.dat"), expect);
    // Without --identity the same edges, four columns each.
    const auto plain = box.run(with(c.filters, {"in.dat", "plain.dat", "0"}));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(box.get("plain.dat"), first_four(expect));
  }
}

// On a list of families the filters keep exactly the edges whose counted
// figures pass, compared here in whole numbers as well.
TEST(IdentityCli, FiltersKeepTheEdgesThatPass) {
  cli::sandbox box;
  box.put("in.dat", family_list());
  const auto list = lines_of(family_list());
  // Every pair on both strands, counted once.
  struct pair_figures {
    size_t i, j;
    figures same, diff;
  };
  std::vector<pair_figures> pairs;
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j) {
      pairs.push_back({i, j, count_figures(list[i], list[j]), count_figures(reverse_complement(list[i]), list[j])});
      pairs.back().same.longer = pairs.back().diff.longer =
          static_cast<int64_t>(std::max(list[i].size(), list[j].size()));
    }
  struct filter_case {
    std::vector<std::string> args;
    int64_t identity_per_mille, coverage_per_mille, aligned;
  };
  const filter_case cases[] = {
      {{"--min-identity", "0.9"}, 900, 0, 0},
      {{"--min-coverage", "0.95"}, 0, 950, 0},
      {{"--min-aligned", "30"}, 0, 0, 30},
      {{"--min-identity", "0.8", "--min-coverage", "0.8", "--min-aligned", "25"}, 800, 800, 25},
  };
  const int64_t cutoff = 10;
  for (const auto& c : cases)
    for (const bool best_strand : {false, true}) {
      SCOPED_TRACE(c.args[0] + " " + c.args[1] + (best_strand ? " --strand best" : ""));
      auto pass = [&](const figures& f) {
        return f.score >= cutoff && f.matches * 1000 >= c.identity_per_mille * f.columns &&
               f.aligned * 1000 >= c.coverage_per_mille * f.longer && f.aligned >= c.aligned;
      };
      // Of the strands that reach the cut-off and pass, the first (same,
      // then opposite), or the higher-scoring one.
      std::string expect;
      size_t dropped = 0, fell_back = 0;
      for (const auto& p : pairs) {
        const bool same_in = pass(p.same), diff_in = pass(p.diff);
        const std::string head = std::to_string(p.i) + "\t" + std::to_string(p.j) + "\t";
        if (same_in && (!best_strand || !diff_in || p.same.score >= p.diff.score))
          expect += head + std::to_string(p.same.score) + "\tSameStrand\t" + figure_columns(p.same) + "\n";
        else if (diff_in)
          expect += head + std::to_string(p.diff.score) + "\tDiffStrand\t" + figure_columns(p.diff) + "\n";
        else if (p.same.score >= cutoff || p.diff.score >= cutoff)
          ++dropped;
        fell_back += !best_strand && p.same.score >= cutoff && !same_in && diff_in;
      }
      EXPECT_GT(dropped, 0u);
      if (!best_strand) {
        EXPECT_GT(fell_back, 0u);  // pairs whose same strand fails and whose other passes
      }
      EXPECT_FALSE(expect.empty());
      std::vector<std::string> args = with({"--identity", "--stats", "stats.json"}, c.args);
      if (best_strand) args = with(args, {"--strand", "best"});
      const auto r = box.run(with(args, {"in.dat", "out.dat", std::to_string(cutoff)}));
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(box.get("out.dat"), expect);
      const std::string json = box.get("stats.json");
      auto value = [&](const std::string& key) {
        const size_t at = json.find("\"" + key + "\": ");
        EXPECT_NE(at, std::string::npos) << key << "\n" << json;
        return at == std::string::npos ? int64_t{-1} : std::stoll(json.substr(at + key.size() + 4));
      };
      // Figures that failed, and the pairs the bounds cut: together at least
      // the pairs that reached the cut-off and were dropped.
      const int64_t failed = value("edges_filtered");
      EXPECT_LE(failed, static_cast<int64_t>(dropped));
      EXPECT_GE(failed + value("pairs_cut_by_min_identity") + value("pairs_cut_by_min_coverage") +
                    value("pairs_cut_by_min_aligned"),
                static_cast<int64_t>(dropped));
      args = with(c.args, {"-t", "2"});
      if (best_strand) args = with(args, {"--strand", "best"});
      const auto plain = box.run(with(args, {"in.dat", "plain.dat", std::to_string(cutoff)}));
      EXPECT_EQ(plain.status, 0);
      EXPECT_EQ(box.get("plain.dat"), first_four(expect));
    }
  // Without a filter the summary has no such key.
  ASSERT_EQ(box.run({"--identity", "--stats", "stats.json", "in.dat", "out.dat", "10"}).status, 0);
  EXPECT_EQ(box.get("stats.json").find("edges_filtered"), std::string::npos);
}

// A bad value prints one line saying so, then the syntax lines, exits 255
// and touches no file.
TEST(IdentityCli, RefusedValues) {
  struct refused_case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::string identity = "' (expected a decimal from 0 to 1, such as 0.8)\n";
  const std::string aligned = "' (expected a whole number of columns, 0 or more)\n";
  const refused_case cases[] = {
      {{"--min-identity", "80"}, "invalid identity '80" + identity},
      {{"--min-identity", "1.0001"}, "invalid identity '1.0001" + identity},
      {{"--min-identity", "-0.5"}, "invalid identity '-0.5" + identity},
      {{"--min-identity", "abc"}, "invalid identity 'abc" + identity},
      {{"--min-identity", "0.8x"}, "invalid identity '0.8x" + identity},
      {{"--min-identity", "."}, "invalid identity '." + identity},
      {{"--min-identity", "0..8"}, "invalid identity '0..8" + identity},
      {{"--min-identity", "8e-1"}, "invalid identity '8e-1" + identity},
      {{"--min-identity="}, "invalid identity '" + identity},
      {{"--min-identity", "0.8000000000000000001"}, "invalid identity '0.8000000000000000001" + identity},
      {{"--min-coverage", "2"}, "invalid coverage '2" + identity},
      {{"--min-coverage", " 0.5"}, "invalid coverage ' 0.5" + identity},
      {{"--min-coverage=+0.5"}, "invalid coverage '+0.5" + identity},
      {{"--min-aligned", "-1"}, "invalid aligned length '-1" + aligned},
      {{"--min-aligned", "8.5"}, "invalid aligned length '8.5" + aligned},
      {{"--min-aligned", "x"}, "invalid aligned length 'x" + aligned},
      {{"--min-aligned="}, "invalid aligned length '" + aligned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    cli::sandbox box;
    box.put("in.dat", four_lines);
    const auto r = box.run(with(c.args, {"in.dat", "out.dat"}));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, c.first_line + expected::syntax);
    EXPECT_EQ(cli::listing(box.dir()), std::vector<std::string>{"in.dat"});
  }
  for (const char* option : {"--min-identity", "--min-coverage", "--min-aligned"}) {
    SCOPED_TRACE(option);
    cli::sandbox box;
    box.put("in.dat", four_lines);
    const auto r = box.run({"in.dat", "out.dat", option});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "missing value for " + std::string(option) + "\n" + expected::syntax);
    EXPECT_EQ(cli::listing(box.dir()), std::vector<std::string>{"in.dat"});
  }
}

const std::vector<std::string> rule = {"--identity", "--min-identity", "0.85", "--min-aligned", "20"};

// Parts of a filtered run concatenate to the whole; compressed, the same
// bytes; with --labels, names in place of the indices and the same columns.
TEST(IdentityCli, FiltersWithPartsCompressionAndLabels) {
  cli::sandbox box;
  box.put("in.dat", family_list());
  ASSERT_EQ(box.run(with(rule, {"in.dat", "whole.dat", "10"})).status, 0);
  const std::string whole = box.get("whole.dat");
  ASSERT_FALSE(whole.empty());
  for (const int parts : {2, 3, 7}) {
    std::string joined;
    for (int k = 1; k <= parts; ++k) {
      const std::string part = "--part=" + std::to_string(k) + "/" + std::to_string(parts);
      ASSERT_EQ(box.run(with(rule, {part, "in.dat", "p.dat", "10"})).status, 0);
      joined += box.get("p.dat");
    }
    EXPECT_EQ(joined, whole) << parts << " parts";
  }
  ASSERT_EQ(box.run(with(rule, {"-t", "2", "in.dat", "whole.gz", "10"})).status, 0);
  EXPECT_EQ(box.exec({"gzip", "-dc", "whole.gz"}).out, whole);
  ASSERT_EQ(box.run(with(rule, {"-t", "4", "in.dat", "whole.zst", "10"})).status, 0);
  EXPECT_EQ(box.exec({"zstd", "-dcq", "whole.zst"}).out, whole);
  ASSERT_EQ(box.run(with(rule, {"-t", "4", "in.dat", "four.dat", "10"})).status, 0);
  EXPECT_EQ(box.get("four.dat"), whole);

  // The list as FASTA, record k named "tir_k".
  std::string fasta, named;
  const auto list = lines_of(family_list());
  for (size_t k = 0; k < list.size(); ++k) fasta += ">tir_" + std::to_string(k) + "\n" + list[k] + "\n";
  for (const std::string& line : lines_of(whole)) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    named += "tir_" + line.substr(0, a) + "\ttir_" + line.substr(a + 1, b - a - 1) + line.substr(b) + "\n";
  }
  box.put("in.fa", fasta);
  ASSERT_EQ(box.run(with(rule, {"--labels", "in.fa", "named.dat", "10"})).status, 0);
  EXPECT_EQ(box.get("named.dat"), named);
}

// --families joins only the edges the filters keep: the same families as a
// run of the kept edges' pairs alone at any cut-off they all reach.
TEST(IdentityCli, FamiliesUnderTheRule) {
  cli::sandbox box;
  box.put("in.dat", family_list());
  const std::vector<std::string> filters = {"--min-identity", "0.9", "--min-coverage", "0.9"};
  ASSERT_EQ(box.run(with(filters, {"--families", "fam.tsv", "in.dat", "kept.dat", "10"})).status, 0);
  ASSERT_EQ(box.run({"--families", "all.tsv", "in.dat", "all.dat", "10"}).status, 0);
  // Families by hand from the kept edges, each named by its smallest
  // member; the table's, whatever its numbering, named the same way.
  const size_t n = lines_of(family_list()).size();
  std::vector<size_t> parent(n);
  for (size_t k = 0; k < n; ++k) parent[k] = k;
  auto find = [&](size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (const std::string& line : lines_of(box.get("kept.dat"))) {
    const auto f = split(line, '\t');
    const size_t a = find(std::stoul(f[0])), b = find(std::stoul(f[1]));
    parent[std::max(a, b)] = std::min(a, b);
  }
  std::vector<size_t> expect(n), got(n);
  for (size_t k = 0; k < n; ++k) expect[k] = find(k);
  std::map<std::string, size_t> smallest;
  const auto table = lines_of(box.get("fam.tsv"));
  ASSERT_EQ(table.size(), n);
  for (size_t k = 0; k < n; ++k) {
    const auto f = split(table[k], '\t');
    ASSERT_EQ(f[0], std::to_string(k));
    got[k] = smallest.emplace(f[1], k).first->second;
  }
  EXPECT_EQ(got, expect);
  EXPECT_NE(box.get("fam.tsv"), box.get("all.tsv"));  // the filters changed the families
}

// The record as a run still going leaves it.
std::string running(const std::string& record) { return cli::running_record(record); }

// A filtered run cut anywhere, its record saying it was still going, is
// resumed to the bytes of an uninterrupted one.
TEST(IdentityCli, ResumeEqualsAnUninterruptedRun) {
  cli::sandbox box;
  box.put("in.dat", family_list());
  const std::vector<std::string> args = with(rule, {"in.dat", "out.dat", "10"});
  ASSERT_EQ(box.run(args).status, 0);
  const std::string whole = box.get("out.dat"), record = box.get("out.dat.kestravin");
  EXPECT_NE(record.find("\nidentity: on\nmin-identity: 0.85\nmin-aligned: 20\nstate: complete"), std::string::npos)
      << record;
  const size_t first_line = whole.find('\n') + 1;
  const size_t in_figures = whole.find("Strand\t", first_line) + 9;  // in a later line's figure columns
  for (const size_t cut : {size_t{0}, size_t{3}, first_line, in_figures, whole.size() / 2, whole.size() - 1,
                           whole.size() - 4, whole.size()}) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
    box.put("out.dat", whole.substr(0, cut));
    box.put("out.dat.kestravin", running(record));
    const auto r = box.run(with({"--resume"}, args));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(box.get("out.dat"), whole);
    EXPECT_EQ(box.get("out.dat.kestravin"), record);
  }
  // Cut inside a line's figures and followed by debris: still the bytes of
  // the whole run.
  box.put("out.dat", whole.substr(0, in_figures) + std::string(40, '\0'));
  box.put("out.dat.kestravin", running(record));
  EXPECT_EQ(box.run(with({"--resume"}, args)).status, 0);
  EXPECT_EQ(box.get("out.dat"), whole);
}

// A filtered run killed wherever it had got to, even done, and resumed:
// the bytes of an uninterrupted run.
TEST(IdentityCli, ResumeAfterAKill) {
  // Some fifty times slower under an emulator, where the cuts above cover
  // the same parser and checks.
  if (cli::under_emulator()) GTEST_SKIP() << "three runs of seconds each, fifty times slower under an emulator";
  cli::sandbox box;
  box.put("in.dat", gen::edge_list(23, 600, 20, 60));
  // A rule most edges pass, so that blocks of lines reach the file while
  // the run goes on.
  const std::vector<std::string> args = {"--identity", "--min-aligned", "25", "-t", "2", "in.dat", "out.dat", "10"};
  ASSERT_EQ(box.run(args).status, 0);
  const std::string whole = box.get("out.dat");
  ASSERT_GT(whole.size(), size_t{3} << 20);
  for (const useconds_t delay : {200000u, 600000u}) {
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us");
    const pid_t pid = box.start(args);
    ::usleep(delay);
    ::kill(pid, SIGKILL);
    box.wait(pid);
    const auto r = box.run(with({"--resume"}, args));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(box.get("out.dat"), whole);
  }
}

// A run resumed with other figures or filters than it was started with is
// refused with the first that differs, and both files stay as they were;
// the same values written otherwise (0.80 for 0.8) are the same run.
TEST(IdentityCli, ResumeWithOtherFiguresOrFilters) {
  struct resume_case {
    std::vector<std::string> earlier, now;
    std::string said;  // after "can't resume out.dat: "; empty: resumed
  };
  const resume_case cases[] = {
      {{}, {"--identity"}, "--identity was off"},
      {{"--identity"}, {}, "--identity was on"},
      {{"--min-identity", "0.8"}, {}, "--min-identity was 0.8"},
      {{"--min-identity", "0.8"}, {"--min-identity", "0.81"}, "--min-identity was 0.8"},
      {{}, {"--min-aligned", "5"}, "--min-aligned was not given"},
      {{"--min-aligned", "5"}, {"--min-aligned", "6"}, "--min-aligned was 5"},
      {{"--min-coverage", "1"}, {"--min-coverage", "0.5"}, "--min-coverage was 1"},
      {{"--identity", "--min-coverage", "0.5"}, {"--min-coverage", "0.5"}, "--identity was on"},
      {{"--min-identity", "0.80"}, {"--min-identity", ".8000"}, ""},
      {{"--min-coverage", "1.000"}, {"--min-coverage", "1"}, ""},
      {{}, {}, ""},
  };
  const std::string list = family_list();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said.empty() ? "resumed" : c.said);
    cli::sandbox box;
    box.put("in.dat", list);
    ASSERT_EQ(box.run(with(c.earlier, {"in.dat", "whole.dat", "10"})).status, 0);
    const std::string whole = box.get("whole.dat");
    const std::string cut = whole.substr(0, whole.size() / 2);
    const std::string record = running(box.get("whole.dat.kestravin"));
    box.put("out.dat", cut);
    box.put("out.dat.kestravin", record);
    const auto r = box.run(with(with({"--resume"}, c.now), {"in.dat", "out.dat", "10"}));
    if (c.said.empty()) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(box.get("out.dat"), whole);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "can't resume out.dat: " + c.said + "\n");
      EXPECT_EQ(box.get("out.dat"), cut);
      EXPECT_EQ(box.get("out.dat.kestravin"), record);
    }
  }
}

// Lines with figures are edge lines only for a run with --identity: under
// a record that does not say so (edited, say), they are no edge list.
TEST(IdentityCli, FigureLinesOnlyWithIdentity) {
  cli::sandbox box;
  box.put("in.dat", family_list());
  ASSERT_EQ(box.run({"--identity", "in.dat", "out.dat", "10"}).status, 0);
  const std::string figured = box.get("out.dat").substr(0, box.get("out.dat").size() / 2);
  std::string record = running(box.get("out.dat.kestravin"));
  const size_t at = record.find("identity: on\n");
  ASSERT_NE(at, std::string::npos);
  record.erase(at, std::strlen("identity: on\n"));
  box.put("out.dat", figured);
  box.put("out.dat.kestravin", record);
  const auto r = box.run({"--resume", "in.dat", "out.dat", "10"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "can't resume out.dat: it is not an edge list\n");
  EXPECT_EQ(box.get("out.dat"), figured);
}

// A run without figures or filters writes the record it always wrote, no
// line of theirs in it.
TEST(IdentityCli, PlainRecordUnchanged) {
  cli::sandbox box;
  box.put("in.dat", four_lines);
  ASSERT_EQ(box.run({"in.dat", "out.dat", "4"}).status, 0);
  const auto lines = lines_of(box.get("out.dat.kestravin"));
  ASSERT_EQ(lines.size(), 7u);
  const char* const keys[] = {"Kestravin run record", "format: 2", "list: ", "cut-off: 4", "part: 1/1", "labels: off",
                              "state: complete, 103 bytes, digest "};
  for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k].substr(0, std::strlen(keys[k])), keys[k]);
}

// ---------------------------------------------------------------------------
// Against a library. Every pair of a list and a library counted on both
// strands, once; the edge lists of any cut-off, filter and --best follow
// from that table by brute force.

struct library_files {
  std::vector<std::string> list, library;
};

// Relatives of the list's lines on both strands, exact copies (ties of
// score between records), repeated records, and unrelated ones.
const library_files& library_workload() {
  static const library_files w = [] {
    library_files f;
    f.list = lines_of(gen::edge_list(41, 36, 15, 45));
    gen::rng r(43);
    while (f.library.size() < 28) {
      const std::string& from = f.list[r() % f.list.size()];
      switch (r() % 4) {
        case 0: f.library.push_back(gen::mutate(r, from, 0.15, "ACGTNacgt")); break;
        case 1: f.library.push_back(from); break;
        case 2: f.library.push_back(reverse_complement(gen::mutate(r, from, 0.06, "ACGT"))); break;
        default: f.library.push_back(gen::random_sequence(r, 15 + r() % 30, gen::bases)); break;
      }
      if (r() % 4 == 0) f.library.push_back(f.library.back());
    }
    return f;
  }();
  return w;
}

std::string text_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// Line k as a FASTA record named PREFIXk.
std::string fasta_of(const std::vector<std::string>& lines, const std::string& prefix) {
  std::string out;
  for (size_t k = 0; k < lines.size(); ++k) out += ">" + prefix + std::to_string(k) + " note\n" + lines[k] + "\n";
  return out;
}

// Line i against record j, same strand and against the reverse complement.
struct counted_pairs {
  std::vector<std::vector<figures>> same, diff;
};
const counted_pairs& library_counts() {
  static const counted_pairs c = [] {
    counted_pairs t;
    const library_files& w = library_workload();
    for (const std::string& a : w.list) {
      t.same.emplace_back();
      t.diff.emplace_back();
      for (const std::string& b : w.library) {
        t.same.back().push_back(count_figures(a, b));
        t.diff.back().push_back(count_figures(reverse_complement(a), b));
      }
    }
    return t;
  }();
  return c;
}

// One edge of the brute-force cross edge list.
struct library_edge {
  size_t i, j;
  bool same;
  figures f;
  std::string line(const std::string& list_prefix = "", const std::string& library_prefix = "") const {
    const std::string a = list_prefix.empty() ? std::to_string(i) : list_prefix + std::to_string(i);
    const std::string b = library_prefix.empty() ? std::to_string(j) : library_prefix + std::to_string(j);
    return a + "\t" + b + "\t" + std::to_string(f.score) + (same ? "\tSameStrand\t" : "\tDiffStrand\t") +
           figure_columns(f) + "\n";
  }
};

// Row by row, ascending j: SameStrand where the same strand reaches the
// cut-off, else DiffStrand where the reverse complement does.
std::vector<std::vector<library_edge>> counted_rows(int64_t cutoff) {
  const counted_pairs& c = library_counts();
  std::vector<std::vector<library_edge>> rows(c.same.size());
  for (size_t i = 0; i < c.same.size(); ++i)
    for (size_t j = 0; j < c.same[i].size(); ++j) {
      if (c.same[i][j].score >= cutoff)
        rows[i].push_back({i, j, true, c.same[i][j]});
      else if (c.diff[i][j].score >= cutoff)
        rows[i].push_back({i, j, false, c.diff[i][j]});
    }
  return rows;
}

// Thresholds in whole numbers: identity >= id_num / den, coverage >=
// cov_num / den, aligned >= aligned.
struct filter_of {
  std::vector<std::string> args;
  int64_t id_num, cov_num, den, aligned;
  bool passes(const figures& f) const {
    return f.matches * den >= id_num * f.columns && f.aligned * den >= cov_num * f.longer && f.aligned >= aligned;
  }
};

// A row's K best (0: all), by score, SameStrand first, the lower j; kept
// in j order.
std::vector<library_edge> best_of(std::vector<library_edge> row, int32_t k) {
  if (k <= 0 || row.size() <= static_cast<size_t>(k)) return row;
  std::sort(row.begin(), row.end(), [](const library_edge& a, const library_edge& b) {
    if (a.f.score != b.f.score) return a.f.score > b.f.score;
    if (a.same != b.same) return a.same;
    return a.j < b.j;
  });
  row.resize(static_cast<size_t>(k));
  std::sort(row.begin(), row.end(), [](const library_edge& a, const library_edge& b) { return a.j < b.j; });
  return row;
}

std::vector<library_edge> passing(const std::vector<library_edge>& row, const filter_of& by) {
  std::vector<library_edge> out;
  for (const auto& e : row)
    if (by.passes(e.f)) out.push_back(e);
  return out;
}

// Row by row, ascending j, the edges a filtered run writes: of each pair's
// strands that reach the cut-off and pass `by`, the first (the same strand,
// then the opposite one) or with `best_strand` the higher-scoring one (the
// same strand on a tie).
std::vector<std::vector<library_edge>> judged_rows(int64_t cutoff, const filter_of& by, bool best_strand) {
  const counted_pairs& c = library_counts();
  std::vector<std::vector<library_edge>> rows(c.same.size());
  for (size_t i = 0; i < c.same.size(); ++i)
    for (size_t j = 0; j < c.same[i].size(); ++j) {
      const figures& same = c.same[i][j];
      const figures& diff = c.diff[i][j];
      const bool same_in = same.score >= cutoff && by.passes(same);
      const bool diff_in = diff.score >= cutoff && by.passes(diff);
      if (same_in && (!best_strand || !diff_in || same.score >= diff.score))
        rows[i].push_back({i, j, true, same});
      else if (diff_in)
        rows[i].push_back({i, j, false, diff});
    }
  return rows;
}

struct against_identity_box : cli::sandbox {
  against_identity_box() {
    put("list.dat", text_of(library_workload().list));
    put("lib.dat", text_of(library_workload().library));
  }
};

// The number after "KEY": in a summary.
int64_t summary_value(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\": ");
  EXPECT_NE(at, std::string::npos) << key;
  return at == std::string::npos ? -1 : std::stoll(json.substr(at + key.size() + 4));
}

// Every pair of the list and the library, both strands: the edges and
// their seven columns are those of the count, whole edge list compared,
// with indices and with both files' names.
TEST(IdentityAgainst, ColumnsMatchAnIndependentCount) {
  const library_files& w = library_workload();
  for (const int64_t cutoff : {5, 20, 40})
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE("cut-off " + std::to_string(cutoff) + ", -t " + threads);
      std::string expect;
      size_t same = 0, diff = 0;
      for (const auto& row : counted_rows(cutoff))
        for (const auto& e : row) {
          expect += e.line();
          ++(e.same ? same : diff);
        }
      EXPECT_GT(same, 20u);
      EXPECT_GT(diff, cutoff < 20 ? 0u : 20u);  // low cut-offs leave the opposite strand few pairs
      against_identity_box box;
      const auto r = box.run({"--identity", "--against", "lib.dat", "-t", threads, "list.dat", "out.dat",
                              std::to_string(cutoff)});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out + r.err, "");
      EXPECT_TRUE(box.get("out.dat") == expect) << "differs from the count";
    }
  std::string named;
  for (const auto& row : counted_rows(20))
    for (const auto& e : row) named += e.line("cand", "fam");
  cli::sandbox box;
  box.put("list.fa", fasta_of(w.list, "cand"));
  box.put("lib.fa", fasta_of(w.library, "fam"));
  // Repeated records need their own names under --labels: the prefix and
  // the index give every record one.
  const auto r = box.run({"--identity", "--labels", "--against", "lib.fa", "-t", "2", "list.fa", "named.dat", "20"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(box.get("named.dat") == named) << "differs from the count";
}

// With filters and --best, the edges written are those of a brute-force
// selection from the unfiltered edge list: first the filters, then the K
// best of what passes. The summary counts the filters' drops before the
// selection, and the opposite strand's pairs whatever was dropped.
TEST(IdentityAgainst, FiltersThenBest) {
  const library_files& w = library_workload();
  const int64_t cutoff = 10;
  const auto rows = counted_rows(cutoff);
  against_identity_box box;
  ASSERT_EQ(box.run({"--identity", "--against", "lib.dat", "list.dat", "all.dat", "10"}).status, 0);
  std::string all;
  uint64_t same_hits = 0;
  for (const auto& row : rows)
    for (const auto& e : row) {
      all += e.line();
      same_hits += e.same;
    }
  ASSERT_TRUE(box.get("all.dat") == all) << "the unfiltered edge list differs from the count";
  // The selection starts from the edge list as written, read back.
  std::vector<std::vector<library_edge>> written(w.list.size());
  for (const std::string& line : lines_of(box.get("all.dat"))) {
    const auto f = split(line, '\t');
    ASSERT_EQ(f.size(), 11u);
    library_edge e{std::stoul(f[0]), std::stoul(f[1]), f[3] == "SameStrand", {}};
    e.f.score = std::stoll(f[2]);
    e.f.columns = std::stoll(f[4]);
    e.f.matches = std::stoll(f[5]);
    e.f.transitions = std::stoll(f[6]);
    e.f.others = std::stoll(f[7]);
    e.f.gaps = std::stoll(f[8]);
    e.f.aligned = e.f.columns - e.f.gaps;
    e.f.longer = static_cast<int64_t>(std::max(w.list[e.i].size(), w.library[e.j].size()));
    written[e.i].push_back(e);
  }
  const filter_of rules[] = {
      {{}, 0, 0, 1, 0},
      {{"--min-identity", "0.8"}, 8, 0, 10, 0},
      {{"--min-coverage", "0.9"}, 0, 9, 10, 0},
      {{"--min-aligned", "30"}, 0, 0, 1, 30},
      {{"--min-identity", "0.7", "--min-coverage", "0.8", "--min-aligned", "20"}, 70, 80, 100, 20},
  };
  size_t order_tells = 0;  // cases where the K best, then the filters, would differ
  int run = 0;
  for (const bool best_strand : {false, true})
  for (const auto& filter : rules)
    for (const int32_t best : {0, 1, 2, 4}) {
      std::string name = "--best " + std::to_string(best) + (best_strand ? " --strand best" : "");
      for (const auto& a : filter.args) name += " " + a;
      SCOPED_TRACE(name);
      std::string expect, other_order;
      uint64_t dropped = 0, same_kept = 0, diff_kept = 0;
      const auto judged = judged_rows(cutoff, filter, best_strand);
      for (const auto& row : written) {
        // Each pair's edge as the filters judge its strands.
        const auto& pass = judged[&row - written.data()];
        dropped += row.size() - pass.size();
        for (const auto& e : best_of(pass, best)) {
          expect += e.line();
          ++(e.same ? same_kept : diff_kept);
        }
        for (const auto& e : passing(best_of(row, best), filter)) other_order += e.line();
      }
      order_tells += other_order != expect;
      if (!filter.args.empty()) {
        EXPECT_GT(dropped, 0u);
      }
      EXPECT_FALSE(expect.empty());
      std::vector<std::string> args = with({"--identity", "--against", "lib.dat", "--stats", "s.json", "-t",
                                            run++ % 2 ? "3" : "1"},
                                           filter.args);
      if (best) args = with(args, {"--best", std::to_string(best)});
      if (best_strand) args = with(args, {"--strand", "best"});
      const auto r = box.run(with(args, {"list.dat", "out.dat", "10"}));
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out + r.err, "");
      EXPECT_TRUE(box.get("out.dat") == expect) << "differs from the selection";
      const std::string json = box.get("s.json");
      EXPECT_EQ(summary_value(json, "edges_same_strand"), static_cast<int64_t>(same_kept));
      EXPECT_EQ(summary_value(json, "edges_opposite_strand"), static_cast<int64_t>(diff_kept));
      EXPECT_EQ(summary_value(json, "pairs"), static_cast<int64_t>(w.list.size() * w.library.size()));
      // With filters, or the best strand, every pair is considered on both.
      EXPECT_EQ(summary_value(json, "pairs_opposite_strand"),
                static_cast<int64_t>(w.list.size() * w.library.size() -
                                     (filter.args.empty() && !best_strand ? same_hits : 0)));
      if (filter.args.empty()) {
        EXPECT_EQ(json.find("edges_filtered"), std::string::npos);
      } else {
        // The pairs that reached the cut-off and no strand of which passed:
        // those whose figures were computed and failed, and among the pairs
        // the filters' bounds cut (with others below the cut-off).
        const int64_t failed = summary_value(json, "edges_filtered");
        const int64_t cut = summary_value(json, "pairs_cut_by_min_identity") +
                            summary_value(json, "pairs_cut_by_min_coverage") +
                            summary_value(json, "pairs_cut_by_min_aligned");
        EXPECT_LE(failed, static_cast<int64_t>(dropped));
        EXPECT_GE(failed + cut, static_cast<int64_t>(dropped));
      }
      // Without --identity: the same edges, four columns.
      args.erase(args.begin());
      ASSERT_EQ(box.run(with(args, {"list.dat", "plain.dat", "10"})).status, 0);
      EXPECT_EQ(box.get("plain.dat"), first_four(expect));
    }
  EXPECT_GT(order_tells, 3u);  // the cases tell the two orders apart

  // The same selection through parts, and in the node table's hits.
  const filter_of& filter = rules[4];
  std::string expect;
  std::vector<int64_t> list_hits(w.list.size()), library_hits(w.library.size());
  for (const auto& row : judged_rows(cutoff, filter, false))
    for (const auto& e : best_of(row, 2)) {
      expect += e.line();
      ++list_hits[e.i];
      ++library_hits[e.j];
    }
  const std::vector<std::string> args = with(with({"--identity", "--against", "lib.dat", "--best", "2"}, filter.args),
                                             {"--nodes", "nodes.tsv"});
  for (const int parts : {2, 5}) {
    std::string joined;
    for (int k = 1; k <= parts; ++k) {
      const std::string part = "--part=" + std::to_string(k) + "/" + std::to_string(parts);
      ASSERT_EQ(box.run(with(args, {part, "list.dat", "p.dat", "10"})).status, 0);
      joined += box.get("p.dat");
    }
    EXPECT_TRUE(joined == expect) << parts << " parts";
  }
  ASSERT_EQ(box.run(with(args, {"list.dat", "out.dat", "10"})).status, 0);
  const auto table = lines_of(box.get("nodes.tsv"));
  ASSERT_EQ(table.size(), w.list.size() + w.library.size());
  size_t without = 0;
  for (size_t k = 0; k < table.size(); ++k) {
    const auto f = split(table[k], '\t');
    ASSERT_EQ(f.size(), 5u);
    const bool in_list = k < w.list.size();
    EXPECT_EQ(f[3], in_list ? "list" : "library");
    const int64_t hits = in_list ? list_hits[k] : library_hits[k - w.list.size()];
    EXPECT_EQ(f[4], std::to_string(hits)) << table[k];
    without += in_list && hits == 0;
  }
  EXPECT_GT(without, 0u);  // lines whose hits all failed the filters, or had none
}

// A run against a library with filters and --best, cut anywhere and its
// record saying it was still going, resumed: the bytes of an uninterrupted
// run; the rows scored again to check the file go through the same
// selection. Another --best or filter is refused.
TEST(IdentityAgainst, ResumeWithFiltersAndBest) {
  const library_files& w = library_workload();
  const filter_of filter{{"--min-identity", "0.75", "--min-aligned", "20"}, 75, 0, 100, 20};
  const std::vector<std::string> args = with(with({"--identity", "--against", "lib.dat", "--best", "2", "-t", "2"},
                                                  filter.args),
                                             {"list.dat", "out.dat", "10"});
  std::string expect;
  size_t both = 0;  // rows where a filter and --best both drop edges
  const auto judged = judged_rows(10, filter, false), unfiltered = counted_rows(10);
  for (size_t i = 0; i < unfiltered.size(); ++i) {
    const auto& row = unfiltered[i];
    const auto& pass = judged[i];
    both += pass.size() < row.size() && pass.size() > 2;
    for (const auto& e : best_of(pass, 2)) expect += e.line();
  }
  EXPECT_GT(both, 5u);
  against_identity_box box;
  ASSERT_EQ(box.run(args).status, 0);
  const std::string whole = box.get("out.dat"), record = box.get("out.dat.kestravin");
  ASSERT_TRUE(whole == expect) << "differs from the selection";
  EXPECT_NE(record.find("\nlabels: off\nidentity: on\nmin-identity: 0.75\nmin-aligned: 20\nagainst: " +
                        std::to_string(w.library.size()) + " sequences, digest "),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("\nbest: 2\nstate: complete, "), std::string::npos) << record;
  const size_t in_figures = whole.find("Strand\t", whole.size() / 3) + 9;
  std::vector<size_t> cuts = {0, 3, whole.find('\n') + 1, in_figures, whole.size() - 1, whole.size()};
  for (const double share : {0.1, 0.35, 0.5, 0.77, 0.93}) {
    const size_t at = static_cast<size_t>(static_cast<double>(whole.size()) * share);
    cuts.push_back(at);
    cuts.push_back(whole.find('\n', at) + 1);
  }
  for (const size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
    box.put("out.dat", whole.substr(0, cut));
    box.put("out.dat.kestravin", running(record));
    const auto r = box.run(with({"--resume"}, args));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out + r.err, expected::resumed(whole.substr(0, cut)));
    EXPECT_TRUE(box.get("out.dat") == whole) << "differs from the uninterrupted run";
    EXPECT_EQ(box.get("out.dat.kestravin"), record);
  }
  struct refused_case {
    std::vector<std::string> args;
    std::string says;
  };
  const refused_case refused[] = {
      {with(with({"--identity", "--against", "lib.dat", "--best", "3", "-t", "2"}, filter.args),
            {"list.dat", "out.dat", "10"}),
       "--best was 2"},
      {{"--identity", "--against", "lib.dat", "--best", "2", "--min-identity", "0.75", "list.dat", "out.dat", "10"},
       "--min-aligned was 20"},
      {with(with({"--against", "lib.dat", "--best", "2"}, filter.args), {"list.dat", "out.dat", "10"}),
       "--identity was on"},
  };
  const std::string cut = whole.substr(0, whole.size() / 2);
  for (const auto& c : refused) {
    SCOPED_TRACE(c.says);
    box.put("out.dat", cut);
    box.put("out.dat.kestravin", running(record));
    const auto r = box.run(with({"--resume"}, c.args));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "can't resume out.dat: " + c.says + "\n");
    EXPECT_EQ(box.get("out.dat"), cut);
    EXPECT_EQ(box.get("out.dat.kestravin"), running(record));
  }
}

}  // namespace

// A filter that no pair can pass by the lengths alone is named in one line,
// and the run still goes (an empty edge list is a valid result); at the
// boundary, where one pair could pass, nothing is said.
TEST(IdentityCli, FiltersThatCanNeverBeMet) {
  const std::string list = "ACGTACGTACGTACGTACGTACGTACGTAC\nACGTACGTACGTACGTACGTACGTACGTAA\nACGTACGTAC\n";
  const std::string library = "ACGTAC\nACGTACGTACGTACGTAC\n";
  struct never_case {
    std::vector<std::string> options;
    std::string says;  // "" : nothing
  };
  const std::string square = "no two lines of the list";
  const std::string cross = "no line of the list and record of the library";
  const never_case cases[] = {
      {{"--min-aligned", "30"}, ""},
      {{"--min-aligned", "31"}, "note: --min-aligned 31 can never be met: " + square +
                                    " are both that long (at most 30 aligned columns); no edge will pass it\n"},
      {{"--min-aligned=80", "--min-identity", "0.8", "--min-coverage", "0.8"},
       "note: --min-aligned 80 can never be met: " + square +
           " are both that long (at most 30 aligned columns); no edge will pass it\n"},
      {{"--min-coverage", "1"}, ""},  // the two 30-base lines
      {{"--against", "lib.dat", "--min-aligned", "18"}, ""},
      {{"--against", "lib.dat", "--min-aligned", "19"},
       "note: --min-aligned 19 can never be met: " + cross +
           " are both that long (at most 18 aligned columns); no edge will pass it\n"},
      {{"--against", "lib.dat", "--min-coverage", "0.6"}, ""},  // 18 of 30, and 6 of 10
      {{"--against", "lib.dat", "--min-coverage", "0.61"},
       "note: --min-coverage 0.61 can never be met: " + cross + " are that close in length; no edge will pass it\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& o : c.options) line += o + " ";
    SCOPED_TRACE(line);
    cli::sandbox box;
    box.put("in.dat", list);
    box.put("lib.dat", library);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.dat", "out.dat", "-100"});
    const auto r = box.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.says);
    EXPECT_EQ(r.err, "");
    if (!c.says.empty()) {
      EXPECT_EQ(box.get("out.dat"), "");
    }
  }
  // With the edge list on standard output, the note goes to standard error.
  cli::sandbox box;
  box.put("in.dat", list);
  const auto r = box.run({"--min-aligned", "31", "in.dat", "/dev/stdout", "-100"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("note: --min-aligned 31 can never be met"), std::string::npos) << r.err;
  // The note is for a run that goes on: one refused, or that cannot write
  // a file, says only why.
  const std::pair<std::vector<std::string>, std::string> stopped[] = {
      {{"in.dat", "in.dat"}, "can't write in.dat: it is the input file\n"},
      {{"in.dat", "no/such/out.dat"}, "can't write no/such/out.dat: No such file or directory\n"},
      {{"--nodes", "no/such/n.tsv", "in.dat", "out.dat"}, "can't write no/such/n.tsv: No such file or directory\n"},
      {{"--resume", "in.dat", "out.dat"}, "can't resume out.dat: it has no run record (out.dat.kestravin)\n"},
  };
  for (const auto& [files, says] : stopped) {
    SCOPED_TRACE(files.back());
    cli::sandbox refused;
    refused.put("in.dat", list);
    if (files.front() == "--resume") refused.put("out.dat", "0\t1\t5\tSameStrand\n");
    std::vector<std::string> args = {"--min-aligned", "31"};
    args.insert(args.end(), files.begin(), files.end());
    args.push_back("-100");
    const auto s = refused.run(args);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.out, says);
    EXPECT_EQ(refused.get("in.dat"), list);
  }
}

// The filters judge each strand of a pair, in order: the edge is the first
// strand (same, then opposite) whose score reaches the cut-off and whose
// alignment passes. Each case's same strand reaches the cut-off and fails
// the filters while its opposite strand passes: judged on the same strand
// alone the pair would be lost.
TEST(IdentityCli, FiltersJudgeEachStrand) {
  gen::rng r(335);
  struct strand_case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> args;
    int32_t cutoff;
  };
  std::vector<strand_case> cases;
  {
    // One pair: a line and its reverse complement with a few changes, at a
    // cut-off its unrelated same-strand alignment reaches.
    const std::string a = gen::random_sequence(r, 60, gen::bases);
    cases.push_back({"a pair, --min-identity", {a, reverse_complement(gen::mutate(r, a, 0.03, gen::bases))},
                     {"--min-identity", "0.8"}, -20});
  }
  {
    // The two TIRs of elements of 335 to 501 bases, as the genome recipe
    // runs them: the right TIR is the left one reverse-complemented, a few
    // percent diverged; their same-strand alignment, near 0.44 identity,
    // reaches the recipe's cut-off of 200.
    strand_case mates{"mates of 335-501 bp, the genome recipe's settings",
                      {},
                      {"--min-identity", "0.75", "--min-coverage", "0.75", "--min-aligned", "100"},
                      200};
    for (const size_t length : {335, 380, 420, 460, 501}) {
      const std::string left = gen::random_sequence(r, length, gen::bases);
      mates.lines.push_back(left);
      mates.lines.push_back(reverse_complement(gen::mutate(r, left, 0.04, gen::bases)));
    }
    cases.push_back(mates);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    std::string list;
    for (const auto& line : c.lines) list += line + "\n";
    box.put("in.dat", list);
    // Every pair that reaches the cut-off on its same strand fails the
    // filters there and passes on the opposite strand: the fixture shows
    // the case.
    std::string expect;
    size_t mates = 0;
    for (size_t i = 0; i < c.lines.size(); ++i)
      for (size_t j = i + 1; j < c.lines.size(); ++j) {
        figures same = count_figures(c.lines[i], c.lines[j]);
        figures diff = count_figures(reverse_complement(c.lines[i]), c.lines[j]);
        if (i % 2 == 0 && j == i + 1) {
          ++mates;
          EXPECT_GE(same.score, c.cutoff) << i << "-" << j;
          EXPECT_LT(same.matches * 4, same.columns * 3) << i << "-" << j;  // below 0.75, and 0.8
          EXPECT_GE(diff.matches * 5, diff.columns * 4) << i << "-" << j;
          expect += std::to_string(i) + "\t" + std::to_string(j) + "\t" + std::to_string(diff.score) +
                    "\tDiffStrand\n";
        }
      }
    ASSERT_EQ(mates * 2, c.lines.size());
    // The default rule, then the best strand.
    for (const bool best : {false, true}) {
      SCOPED_TRACE(best ? "--strand best" : "default");
      std::vector<std::string> args = with({"--families", "fam.tsv"}, c.args);
      if (best) args = with(args, {"--strand", "best"});
      const auto run = box.run(with(args, {"in.dat", "out.dat", std::to_string(c.cutoff)}));
      EXPECT_EQ(run.status, 0) << run.out;
      // Unrelated elements never pass; each pair of mates does, as DiffStrand.
      EXPECT_EQ(box.get("out.dat"), expect);
      // So each element's two TIRs are one family.
      const auto families = lines_of(box.get("fam.tsv"));
      ASSERT_EQ(families.size(), c.lines.size());
      for (size_t k = 0; k + 1 < families.size(); k += 2)
        EXPECT_EQ(split(families[k], '\t')[1], split(families[k + 1], '\t')[1]) << families[k];
    }
  }
}

// The bench's family list (bench/workloads.sh: 2,000 lines of 30 to 150
// bases) under the 80/80 rule: a lower cut-off keeps every edge a higher one
// keeps, and more.
TEST(IdentityCli, LowerCutoffKeepsTheFamilyListsEdges) {
  // The generator is built for the target, which an emulator would have to
  // run too; the native stages run this case.
  if (cli::under_emulator()) GTEST_SKIP() << "the workload generator runs natively only";
  cli::sandbox box;
  const auto gen_run = box.exec({KESTRAVIN_GEN_WORKLOAD, "1", "2000", "30", "150", "family.dat"});
  ASSERT_EQ(gen_run.status, 0) << gen_run.out << gen_run.err;
  std::vector<std::set<std::pair<int64_t, int64_t>>> kept;
  std::vector<size_t> counts;
  for (const char* cutoff : {"60", "30", "0"}) {
    const auto r = box.run({"-t", "2", "--identity", "--min-identity", "0.8", "--min-coverage", "0.8", "family.dat",
                            "out.dat", cutoff});
    ASSERT_EQ(r.status, 0) << r.out;
    std::set<std::pair<int64_t, int64_t>> pairs;
    const auto lines = lines_of(box.get("out.dat"));
    for (const auto& line : lines) {
      const auto f = split(line, '\t');
      pairs.insert({std::stoll(f[0]), std::stoll(f[1])});
    }
    counts.push_back(lines.size());
    kept.push_back(pairs);
  }
  EXPECT_GT(counts[0], 1000u);
  for (size_t k = 1; k < kept.size(); ++k) {
    EXPECT_GE(counts[k], counts[k - 1]);
    size_t lost = 0;
    for (const auto& p : kept[k - 1]) lost += !kept[k].count(p);
    EXPECT_EQ(lost, 0u) << "edges of the higher cut-off lost at the lower one, step " << k;
  }
}

// --strand best through the rest of the run: parts that concatenate to the
// whole, a run record that keeps the rule (and a default run's record
// without it), a resume from a cut that gives the whole again, a resume
// under the other rule refused, and the node and family tables of the
// edges it chose.
TEST(IdentityCli, StrandBestWithPartsResumeAndTables) {
  cli::sandbox box;
  box.put("in.dat", family_list());
  const std::vector<std::string> rule = {"--strand", "best", "--identity", "--min-identity", "0.6"};
  ASSERT_EQ(box.run(with(rule, {"in.dat", "out.dat", "10"})).status, 0);
  const std::string whole = box.get("out.dat"), record = box.get("out.dat.kestravin");
  EXPECT_NE(record.find("\nmin-identity: 0.6\nstrand: best\nstate: complete, "), std::string::npos) << record;
  ASSERT_EQ(box.run({"--identity", "--min-identity", "0.6", "in.dat", "first.dat", "10"}).status, 0);
  EXPECT_EQ(box.get("first.dat.kestravin").find("strand"), std::string::npos);
  // The rules differ on this list: some pair's opposite strand outscores a
  // same strand that passes too.
  EXPECT_NE(box.get("first.dat"), whole);
  std::string joined;
  for (int k = 1; k <= 3; ++k) {
    ASSERT_EQ(box.run(with(rule, {"--part", std::to_string(k) + "/3", "in.dat", "p.dat", "10"})).status, 0);
    joined += box.get("p.dat");
  }
  EXPECT_TRUE(joined == whole) << "the parts differ from the whole";
  for (const double share : {0.0, 0.3, 0.71}) {
    const size_t cut = static_cast<size_t>(static_cast<double>(whole.size()) * share);
    SCOPED_TRACE("cut at " + std::to_string(cut));
    box.put("out.dat", whole.substr(0, cut));
    box.put("out.dat.kestravin", running(record));
    const auto r = box.run(with({"--resume"}, with(rule, {"in.dat", "out.dat", "10"})));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(box.get("out.dat") == whole) << "differs from the uninterrupted run";
  }
  const std::string half = whole.substr(0, whole.size() / 2);
  box.put("out.dat", half);
  box.put("out.dat.kestravin", running(record));
  const auto refused = box.run({"--resume", "--identity", "--min-identity", "0.6", "in.dat", "out.dat", "10"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "can't resume out.dat: --strand was best\n");
  EXPECT_EQ(box.get("out.dat"), half);
  // The tables follow the edges chosen.
  ASSERT_EQ(box.run(with(rule, {"--nodes", "nodes.tsv", "--families", "fam.tsv", "in.dat", "t.dat", "10"})).status, 0);
  EXPECT_EQ(box.get("t.dat"), whole);
  std::vector<std::pair<int64_t, int64_t>> joins;
  for (const auto& line : lines_of(whole)) {
    const auto f = split(line, '\t');
    joins.push_back({std::stoll(f[0]), std::stoll(f[1])});
  }
  const auto families = lines_of(box.get("fam.tsv"));
  ASSERT_EQ(families.size(), lines_of(family_list()).size());
  for (const auto& [i, j] : joins) EXPECT_EQ(split(families[i], '\t')[1], split(families[j], '\t')[1]);
  EXPECT_EQ(lines_of(box.get("nodes.tsv")).size(), families.size());
}
