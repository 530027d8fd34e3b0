// The least overlap score (--ends free) that can pass the filters on its
// figures, from the two lengths alone: the overlap's form of pass_bound.h.
// A pair whose overlap score falls short of it fails a filter whatever its
// bases: it is that pair's cut-off, and its figures need never be computed.
// The proof is in doc/kernels.md ("The overlap's filters as a cut-off").
#pragma once

#include <cstdint>

#include "compare/pass_bound.h"

namespace kestravin {

// Exact for lengths up to 2^31 and fractions of up to 18 decimal digits.
// `by` is the filter behind the least count of aligned columns, or behind
// !possible (none when no filter asks for a column).
pass_bound least_passing_overlap(int64_t m, int64_t n, const pass_filters& filters);

}  // namespace kestravin
