#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "generators.h"
#include "reference.h"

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
  gen::rng rng(7);
  for (int k = 0; k < 100; ++k) {
    const std::string s = gen::random_sequence(rng, rng() % 40, gen::bases);
    EXPECT_EQ(efIR(efIR(s)), s);
  }
}

// The linear-memory score against the full grid, on random and on related
// pairs (one a mutated copy of the other, where the best path is not trivial).
TEST(Scoring, MatchesFullGrid) {
  gen::rng rng(12345);
  for (int k = 0; k < 3000; ++k) {
    const std::string a = gen::random_sequence(rng, rng() % 300);
    const std::string b = k % 2 ? gen::random_sequence(rng, rng() % 300) : gen::mutate(rng, a, 0.15);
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

}  // namespace
