// The rows a run scores, and their slices for a run split into parts.
#pragma once

#include <cstdint>

namespace kestravin {

// Rows [first, last) of a list of n lines. Which pairs a row holds, and so
// how many, is the kind's to say (run_kind.h).
struct row_range {
  int32_t n;            // lines in the list
  int32_t first, last;  // rows to score
};

// Rows [first, last) of the K-th of N slices of a square run over a list of
// n lines, balanced by pair count. (Against a library every row has as many
// pairs: its slices are even in rows, run_kind.cpp.)
row_range part_rows(int32_t n, int32_t k, int32_t parts);

}  // namespace kestravin
