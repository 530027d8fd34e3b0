// The scoring scheme as plain data: the codes that bytes are turned into,
// the pair score of two codes and the gap. The scheme (scheme.h) and the
// kernels both read it from here; the kernels are built with their own
// instruction-set flags, so it holds constants and functions with internal
// linkage only (kernels/abi.h says why).
#pragma once

#include <cstdint>

namespace kestravin {

// A, C, G and T (either case) are 0..3; every other byte is no_code, which
// scores unknown_score against every code, itself included.
constexpr uint8_t no_code = 4;
constexpr int32_t unknown_score = -1;

// Pair scores over codes 0..3, row = code of the first sequence. Symmetric.
constexpr int32_t pair_scores[16] = {
    2,  -1, 1,  -1,  //
    -1, 2,  -1, 1,   //
    1,  -1, 2,  -1,  //
    -1, 1,  -1, 2,
};
// Added once for every base set against a gap; no opening cost.
constexpr int32_t gap = -2;

namespace {

constexpr int32_t code_score(uint8_t a, uint8_t b) {
  return (a | b) & no_code ? unknown_score : pair_scores[a * 4 + b];
}

// The complement of a code: A-T and C-G swap, no_code stays.
constexpr uint8_t complement(uint8_t c) { return c == no_code ? no_code : static_cast<uint8_t>(3 - c); }

namespace codes_detail {
constexpr int32_t best_pair() {
  int32_t best = unknown_score;
  for (int32_t s : pair_scores) best = s > best ? s : best;
  return best;
}
constexpr bool complement_keeps_scores() {
  for (uint8_t a = 0; a <= no_code; ++a)
    for (uint8_t b = 0; b <= no_code; ++b)
      if (code_score(a, b) != code_score(complement(a), complement(b))) return false;
  return true;
}
}  // namespace codes_detail

}  // namespace

// The best score one pair of codes can get.
constexpr int32_t best_pair_score = codes_detail::best_pair();

// The opposite strand is scored as the reverse complement of one side only
// (engine/rows.cpp), which holds because complementing both codes keeps
// their score.
static_assert(codes_detail::complement_keeps_scores(), "complementing both sides keeps a pair's score");

}  // namespace kestravin
