#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "compare.h"
#include "reference.h"
#include "run.h"

namespace {

struct score_case {
  const char* first;
  const char* second;
  int32_t score;
};

TEST(Scoring, KnownScores) {
  const score_case cases[] = {
      {"", "", 0},           {"", "ACGTA", -10},   {"ACG", "", -6},
      {"ACGT", "ACGT", 8},   {"A", "G", 1},        {"A", "C", -1},
      {"AAAA", "TTTT", -4},  {"CT", "TC", 2},      {"ACGT", "AGT", 4},
      {"AC", "A", 0},        {"AAAAC", "AAAAT", 9}, {"GATTACA", "GATTACA", 14},
      // lower case scores as upper case
      {"acgt", "ACGT", 8},   {"aaaac", "AAAAt", 9}, {"a", "g", 1},
      // bytes without a code score -1 against anything, themselves included
      {"N", "N", -1},        {"N", "A", -1},       {"ACGTN", "ACGTN", 7},
      {"ACGT\r", "ACGT", 6}, {"ACGT\r", "ACGT\r", 7}, {"  ", "  ", -2},
      {"AAAACCCC", "GGGGTTTT", 8}, {"AAAAAAAA", "TTTTTTTT", -8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(distance_calculate(c.first, c.second), c.score) << c.first << " / " << c.second;
    EXPECT_EQ(distance_calculate(c.second, c.first), c.score) << c.second << " / " << c.first;
    EXPECT_EQ(reference::full_grid(c.first, c.second), c.score) << "reference disagrees on " << c.first;
  }
}

TEST(Scoring, ReverseComplement) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"GATTACA", "TGTAATC"}, {"AACG", "CGTT"},
      {"acgt", "ACGT"}, {"ANT", "ANT"},         {"ACGT\r", "NACGT"},
      {"x y", "NNN"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(efIR(in), out) << in;
  std::mt19937 rng(7);
  for (int k = 0; k < 100; ++k) {
    std::string s(rng() % 40, 'A');
    for (auto& c : s) c = "ACGT"[rng() % 4];
    EXPECT_EQ(efIR(efIR(s)), s);
  }
}

std::string random_sequence(std::mt19937& rng, size_t length) {
  static const char alphabet[] = "ACGTACGTACGTacgtN\r";
  std::string s(length, 'A');
  for (auto& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
  return s;
}

// The linear-memory score against the full grid, on random and on related
// pairs (one a mutated copy of the other, where the best path is not trivial).
TEST(Scoring, MatchesFullGrid) {
  std::mt19937 rng(12345);
  for (int k = 0; k < 3000; ++k) {
    const std::string a = random_sequence(rng, rng() % 300);
    std::string b;
    if (k % 2) {
      b = random_sequence(rng, rng() % 300);
    } else {
      for (char c : a) {
        const unsigned r = rng() % 20;
        if (r == 0) continue;
        b += r == 1 ? random_sequence(rng, 1)[0] : c;
        if (r == 2) b += random_sequence(rng, 1 + rng() % 3);
      }
    }
    ASSERT_EQ(distance_calculate(a, b), reference::full_grid(a, b)) << a << "\n" << b;
  }
}

// Long lines: a 100,000-base line against shorter ones, with scores known in
// closed form (all pairs aligned, the rest against gaps).
TEST(Scoring, LongLines) {
  const std::string a(100000, 'A');
  EXPECT_EQ(distance_calculate(a, std::string(2000, 'A')), 2 * 2000 - 2 * 98000);
  EXPECT_EQ(distance_calculate(std::string(3000, 'G'), a), 3000 - 2 * 97000);
  EXPECT_EQ(distance_calculate(a, ""), -200000);
}

TEST(Run, CutoffParsing) {
  const std::pair<const char*, int32_t> cases[] = {
      {"5", 5},       {"abc", 0},          {"-3", -3},          {"7x", 7},
      {"  12", 12},   {"\t+4", 4},         {"", 0},             {"- 3", 0},
      {"2147483647", INT32_MAX},           {"2147483648", INT32_MAX},
      {"99999999999999999999", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"-99999999999999999999", INT32_MIN}, {"0x10", 0},        {"007", 7},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(kestravin::parse_cutoff(text), value) << text;
}

TEST(Run, LineSplitting) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"\n", {""}},
      {"A", {"A"}},
      {"A\n", {"A"}},
      {"A\n\nC", {"A", "", "C"}},
      {"AC\r\nGT\r\n", {"AC\r", "GT\r"}},
      {"\n\n", {"", ""}},
  };
  for (const auto& [text, lines] : cases) {
    kestravin::tir_list list;
    ASSERT_TRUE(kestravin::split_lines(text.data(), text.size(), list));
    ASSERT_EQ(list.size(), static_cast<int32_t>(lines.size())) << text;
    for (int32_t k = 0; k < list.size(); ++k)
      EXPECT_EQ(list.offsets[k + 1] - list.offsets[k], static_cast<int64_t>(lines[k].size()));
    EXPECT_EQ(kestravin::split_lines(text), lines);
  }
}

TEST(Run, PartsCoverEveryRowOnce) {
  for (int32_t n : {0, 1, 2, 3, 10, 101, 1000})
    for (int32_t parts : {1, 2, 3, 7, 64}) {
      int32_t expect = 0;
      for (int32_t k = 1; k <= parts; ++k) {
        int32_t first, last;
        kestravin::part_rows(n, k, parts, first, last);
        ASSERT_EQ(first, expect) << n << " " << k << "/" << parts;
        ASSERT_LE(first, last);
        expect = last;
      }
      EXPECT_EQ(expect, n);
    }
  // Balanced: no slice of a large list holds much more than its share of pairs.
  const int64_t n = 10000, total = n * (n - 1) / 2;
  for (int32_t k = 1; k <= 8; ++k) {
    int32_t first, last;
    kestravin::part_rows(static_cast<int32_t>(n), k, 8, first, last);
    int64_t pairs = 0;
    for (int64_t i = first; i < last; ++i) pairs += n - 1 - i;
    EXPECT_NEAR(static_cast<double>(pairs), total / 8.0, static_cast<double>(n));
  }
}

}  // namespace
