// The score as defined, cell by cell over code strings: what every fast path
// is checked against.
#pragma once

#include <cstdint>

namespace kestravin {

// Needleman-Wunsch with a linear gap, one grid row across the shorter string,
// 64-bit cells (exact at any length).
int64_t plain_score(const uint8_t* a, int64_t m, const uint8_t* b, int64_t n);

// The overlap score (--ends free): the same recurrence with borders at 0,
// the best cell of the last row or the last column. At least 0: the empty
// alignment of a corner.
int64_t plain_overlap_score(const uint8_t* a, int64_t m, const uint8_t* b, int64_t n);

}  // namespace kestravin
