#include "compare/pass_bound.h"

#include <algorithm>

#include "compare/codes.h"

namespace kestravin {

namespace {

using wide = unsigned __int128;

// ceil(num * v / den) for v >= 0, exactly.
int64_t ceil_times(const exact_fraction& x, int64_t v) {
  const wide p = wide{x.num} * static_cast<uint64_t>(v);
  return static_cast<int64_t>((p + x.den - 1) / x.den);
}

}  // namespace

// An alignment of lengths m and n (s = m + n, S the shorter, L the longer)
// with a columns of a base on both sides has s - 2a gap columns and
// s - a columns in all. With M matches among the a aligned columns and every
// other aligned column scoring at least -1 (unknown_score, the least pair
// score), its score is at least 2M - (a - M) - 2 (s - 2a) = 3M + 3a - 2s.
// To pass:
//   identity  M >= X (s - a), so M >= ceil(X (s - a)), which M <= a allows
//             only for a >= X s / (1 + X);
//   coverage  a >= Y L;   aligned  a >= N;   and always a <= S.
// With M at its least, 3 ceil(X (s - a)) + 3a - 2s never falls as a grows
// (a step up adds 3 and takes at most 3 off, X <= 1), so the least score is
// at the least a that every filter allows. No bound from the lengths alone
// can be higher: that alignment, its other columns transversions, is one
// such pair's.
pass_bound least_passing_score(int64_t m, int64_t n, const pass_filters& f) {
  static_assert(unknown_score == -1 && gap == -2 && best_pair_score == 2, "the bound's arithmetic");
  const int64_t s = m + n, shorter = std::min(m, n), longer = std::max(m, n);
  int64_t a = 0;
  bound_by by = bound_by::none;
  auto need = [&](int64_t least_aligned, bound_by who) {
    if (least_aligned > a) a = least_aligned, by = who;
  };
  if (f.identity) need(ceil_times({f.min_identity.num, f.min_identity.den + f.min_identity.num}, s), bound_by::identity);
  if (f.coverage) need(ceil_times(f.min_coverage, longer), bound_by::coverage);
  if (f.aligned) need(f.min_aligned, bound_by::aligned);
  if (a > shorter) return {false, 0, by};
  const int64_t matches = f.identity ? ceil_times(f.min_identity, s - a) : 0;
  return {true, 3 * matches + 3 * a - 2 * s, by};
}

}  // namespace kestravin
