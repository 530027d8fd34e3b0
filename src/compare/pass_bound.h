// The least score an alignment can have and still pass the filters on its
// figures (identity, coverage, aligned columns), from the two lengths alone.
// A pair whose optimal score falls short of it fails a filter whatever its
// bases, so the bound is a cut-off of its own: the kernels may abandon the
// pair below it, and its figures need never be computed. The proof is in
// doc/kernels.md ("The filters as a cut-off").
#pragma once

#include <cstdint>

namespace kestravin {

// A fraction num / den with 0 <= num <= den, den > 0.
struct exact_fraction {
  uint64_t num = 0, den = 1;
};

// The filters as the bound reads them; a filter not given asks nothing.
struct pass_filters {
  bool identity = false, coverage = false, aligned = false;
  exact_fraction min_identity, min_coverage;
  int64_t min_aligned = 0;
  bool any() const { return identity || coverage || aligned; }
};

// Which filter set a pair's bound: the one whose least count of aligned
// columns was the largest (the first of identity, coverage, aligned on a
// tie), or none when no filter raises the bound above what any alignment
// scores.
enum class bound_by : uint8_t { none, identity, coverage, aligned };

struct pass_bound {
  bool possible;    // false: no alignment of these lengths passes
  int64_t least;    // with `possible`, every passing alignment scores at least this
  bound_by by;      // the filter behind `least`, or behind !possible
};

// The bound for lengths m and n (any order). Exact integer arithmetic for
// any lengths up to 2^31 and any fractions of up to 18 decimal digits.
pass_bound least_passing_score(int64_t m, int64_t n, const pass_filters& filters);

}  // namespace kestravin
