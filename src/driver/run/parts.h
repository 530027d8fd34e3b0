// The rows a run scores, and their slices for a run split into parts.
#pragma once

#include <cstdint>

namespace kestravin {

struct row_range {
  int32_t n;            // lines in the list
  int32_t first, last;  // rows to score
  // Pairs in the rows: what progress counts up to.
  uint64_t pairs() const;
};

// Rows [first, last) of the K-th of N slices of a list of n lines,
// balanced by pair count.
row_range part_rows(int32_t n, int32_t k, int32_t parts);

}  // namespace kestravin
