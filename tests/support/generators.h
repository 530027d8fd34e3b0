// Seeded workloads for tests, fuzz targets and benchmarks: random sequences,
// mutated relatives, and lists of families of them.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace gen {

using rng = std::mt19937_64;

// Alphabets: plain bases, and bases with soft-masked ones, N and a carriage
// return mixed in (what real lists hold, and what the scoring must handle).
extern const char* const bases;
extern const char* const dirty;

std::string random_sequence(rng& r, size_t length, const char* alphabet = dirty);

// A relative of `s`: each base with probability `rate` is dropped,
// substituted (from `alphabet`) or followed by an inserted base, a third
// each.
std::string mutate(rng& r, const std::string& s, double rate, const char* alphabet = dirty);

// Families of related lines, as TIR lists hold them.
struct family_shape {
  int lines = 100;
  int min_len = 30, max_len = 150;  // of ancestors and unrelated lines
  int family_size = 6;              // a new ancestor every this many lines
  double change = 0.08;             // mutation rate of a member
  double reverse = 1.0 / 3;         // share of members reverse-complemented
  double unrelated = 0;             // share of lines unrelated to any family
  double empty = 0;                 // share of empty lines
  double long_family = 0;           // share of families of 600-1500 bases
  const char* alphabet = bases;     // of ancestors and unrelated lines
  const char* changes = dirty;      // what substitutions and inserts write
};
std::vector<std::string> family_lines(rng& r, const family_shape& shape);
// The same as a TIR list's text, from a seed.
std::string family_text(uint64_t seed, const family_shape& shape);

// Families of similar lines of min_len..max_len bases, a third reverse-
// complemented, a few N: a list with many edges at moderate cut-offs.
std::string edge_list(uint64_t seed, int n, int min_len, int max_len);

// n lines in families of four (12% changed), a fifth unrelated, a tenth
// empty, from the dirty alphabet (soft-masked, N and CR bytes).
std::vector<std::string> dirty_families(rng& r, int n, int min_len, int max_len);

// n lines drawn from `pool`, each as it is, in lower case or with N turned
// into CR (the same codes, so duplicates to the engine), or with a CR added
// (different codes): lists whose lines are shared in every form.
std::vector<std::string> copies_of(rng& r, const std::vector<std::string>& pool, int n);

}  // namespace gen
