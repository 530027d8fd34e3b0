// The rows a run scores, and their slices for a run split into parts.
#pragma once

#include <cstdint>

namespace kestravin {

struct row_range {
  int32_t n;            // lines in the list
  int32_t first, last;  // rows to score
  // A run against a library (--against): every row holds the pairs (i, j)
  // of the library's `columns` records. Otherwise a square run, whose row i
  // holds the pairs (i, j > i).
  bool cross = false;
  int32_t columns = 0;
  // Pairs in the rows: what progress counts up to.
  uint64_t pairs() const;
  // Pairs in row i.
  uint64_t row_pairs(int32_t i) const { return static_cast<uint64_t>(cross ? columns : n - 1 - i); }
};

// Rows [first, last) of the K-th of N slices of a list of n lines,
// balanced by pair count.
row_range part_rows(int32_t n, int32_t k, int32_t parts);
// The same for a run against a library of `columns` records: every row has
// as many pairs, so the slices are balanced by rows.
row_range cross_part_rows(int32_t n, int32_t columns, int32_t k, int32_t parts);

}  // namespace kestravin
