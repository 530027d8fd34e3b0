// What the figure pass over several pairs at once takes: one query against
// a group of targets, a lane each. This header is included by a file built
// with its own instruction-set flags, so it holds plain data and functions
// with internal linkage only (kernels/abi.h says why).
#pragma once

#include <cstdint>

#include "compare/codes.h"

namespace kestravin {

// The triple (score, matches, -gaps) packed into 32 bits, for pairs with
// m + n < 2^9, the form figures.cpp proves for 64 bits with 2^20:
//   v = score * R^2 + matches * R + (R - 1 - gaps),   R = 2^9.
// Both low digits lie in [0, R) on every alignment of prefixes (matches <=
// min(i, j), gaps <= i + j < R), so v orders as the triple and adding a
// column adds a fixed step. |score| <= 2 (m + n) <= 1022, so |v| < 2^28;
// thresholds (s - best_possible) * R^2 stay within +-2^29 for a score s a
// pair of these lengths can have (at least -2 (m + n)); the dead mark -2^30
// plus one step (at most 2^19 + 2^9 away) neither overflows nor reaches
// -2^29.
namespace lanes32 {
namespace {
constexpr int bits = 9;
constexpr int32_t radix = int32_t{1} << bits;
constexpr int32_t max_lengths = radix - 1;  // m + n
constexpr int32_t start = radix - 1;
constexpr int32_t dead = -(int32_t{1} << 30);
constexpr int32_t gap_step = gap * radix * radix - 1;
constexpr int32_t pair_step(uint8_t x, uint8_t y) {
  return code_score(x, y) * radix * radix + (x == y && x != no_code ? radix : 0);
}
}  // namespace
}  // namespace lanes32

// One query (codes, m) against `width` targets. Lane l's target is
// codes[p * width + l] for p < n[l]; positions up to `columns` (the longest)
// hold no_code past a lane's end. Every lane must be in use (repeat one to
// fill a group). diagonal_low/high: the union of the lanes' bands (their
// diagonals j - i). The sweep writes out[l], lane l's packed value at
// (m, n[l]), or lanes32::dead when it did not keep that cell. `row` is
// working memory of (columns + 3) * width values and `steps` of
// 8 * columns * width, both aligned to 64 bytes.
struct figure_group {
  const uint8_t* query = nullptr;
  int32_t m = 0;
  int32_t width = 0;
  int32_t columns = 0;
  const uint8_t* codes = nullptr;
  const int32_t* n = nullptr;
  const int32_t* score = nullptr;
  int64_t diagonal_low = 0, diagonal_high = -1;
  int32_t* row = nullptr;
  int32_t* steps = nullptr;
  int32_t* out = nullptr;
};

// A figure file's group kernels (figures/<file>.cpp, one per instruction
// set of dispatch/isa.def), widest first: a group takes the widest that the
// edges left fill, so that short rows do not sweep empty lanes, and long ones
// run more chains side by side. count 0: one pair at a time.
using figure_kernel = void (*)(const figure_group&);
struct figure_kernels {
  struct entry {
    figure_kernel kernel;
    int32_t width;
  };
  entry by_width[3];
  int count;
};

}  // namespace kestravin
