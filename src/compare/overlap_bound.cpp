#include "compare/overlap_bound.h"

#include <algorithm>

#include "compare/codes.h"

namespace kestravin {

namespace {

using wide = __int128;

// ceil(num * v / den) for v >= 0, exactly.
int64_t ceil_times(uint64_t num, uint64_t den, int64_t v) {
  const wide p = static_cast<wide>(num) * v;
  return static_cast<int64_t>((p + static_cast<wide>(den) - 1) / static_cast<wide>(den));
}

}  // namespace

// An overlap with k aligned columns (pairs), g gap columns inside it and M
// matches among the pairs scores at least 2M - (k - M) - 2g = 3M - k - 2g
// (every other pair scores at least -1, unknown_score), and passes:
//   aligned   k >= N;  coverage  k >= Y S (S the shorter length; of an
//   empty shorter line only Y = 0 passes, 0/0 counting as 0), so k >= 1
//   when Y > 0;  identity  M >= X (k + g), so k >= 1 when X > 0, and
//   M <= k bounds the gaps: g <= k (1 - X) / X;  and always k <= S.
// For a given k the least of 3 X (k + g) - k - 2g over those g (a lower
// bound of 3M - k - 2g, M being at least X (k + g)) is at g = 0 when
// X >= 2/3, (3X - 1) k, and at the most gaps when X < 2/3, 2 (2X - 1) k / X:
// c k either way, c > 0 exactly when X > 1/2, so the least score over every
// k the filters allow is c k_min, with k_min the least k they allow. Below
// X = 1/2 (or without the identity filter) c k_min <= 0, and an overlap
// never scores below 0: no cut. Rounded down, as a bound must be.
pass_bound least_passing_overlap(int64_t m, int64_t n, const pass_filters& f) {
  static_assert(unknown_score == -1 && gap == -2 && best_pair_score == 2, "the bound's arithmetic");
  const int64_t shorter = std::min(m, n);
  int64_t k = 0;
  bound_by by = bound_by::none;
  auto need = [&](int64_t least_aligned, bound_by who) {
    if (least_aligned > k) k = least_aligned, by = who;
  };
  if (f.identity && f.min_identity.num > 0) need(1, bound_by::identity);
  if (f.coverage && f.min_coverage.num > 0)
    need(std::max<int64_t>(1, ceil_times(f.min_coverage.num, f.min_coverage.den, shorter)), bound_by::coverage);
  if (f.aligned) need(f.min_aligned, bound_by::aligned);
  if (k > shorter) return {false, 0, by};
  int64_t least = 0;
  if (f.identity) {
    const wide p = f.min_identity.num, q = f.min_identity.den;
    if (3 * p >= 2 * q)
      least = static_cast<int64_t>((3 * p - q) * k / q);  // 3p - q > 0 here
    else if (2 * p > q)
      least = static_cast<int64_t>(2 * (2 * p - q) * k / p);
  }
  return {true, least, by};
}

}  // namespace kestravin
