// The rows a run scores, and their slices for a run split into parts.
#pragma once

#include <cstdint>

namespace kestravin {

struct row_range {
  int32_t n;            // lines in the list
  int32_t first, last;  // rows to score
  // A run against a library (--against): every row holds the pairs (i, j)
  // of the library's `records`. Otherwise a square run, whose row i holds
  // the pairs (i, j > i).
  bool library = false;
  int32_t records = 0;
  // Pairs in the rows: what progress counts up to.
  uint64_t pairs() const;
  // Pairs in row i.
  uint64_t row_pairs(int32_t i) const { return static_cast<uint64_t>(library ? records : n - 1 - i); }
};

// Rows [first, last) of the K-th of N slices of a square run over a list of
// n lines, balanced by pair count. (Against a library every row has as many
// pairs: its slices are even in rows, run_kind.cpp.)
row_range part_rows(int32_t n, int32_t k, int32_t parts);

}  // namespace kestravin
