// The least overlap score (--ends free) that can pass the filters on its
// figures, from the two lengths alone. A pair whose overlap score falls
// short of it fails a filter whatever its bases: its figures need never be
// computed, and its opposite strand may be scored against it as a cut-off.
// The proof is in doc/kernels.md ("The overlap's filters as a cut-off").
#pragma once

#include <cstdint>

namespace kestravin {

// The filters as the bound reads them: fractions num / den (0 <= num <=
// den, den > 0); a filter not given asks nothing.
struct overlap_filters {
  bool identity = false, coverage = false, aligned = false;
  uint64_t identity_num = 0, identity_den = 1;
  uint64_t coverage_num = 0, coverage_den = 1;
  int64_t min_aligned = 0;
  bool any() const { return identity || coverage || aligned; }
};

struct overlap_bound {
  bool possible;  // false: no overlap of these lengths passes
  int64_t least;  // with `possible`, every passing overlap scores at least this
};

// Exact for lengths up to 2^31 and fractions of up to 18 decimal digits.
overlap_bound least_passing_overlap(int64_t m, int64_t n, const overlap_filters& filters);

}  // namespace kestravin
