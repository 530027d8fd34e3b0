// The score as defined, cell by cell over code strings: what every fast path
// is checked against.
#pragma once

#include <cstdint>

namespace kestravin {

// Needleman-Wunsch with a linear gap, one grid row across the shorter string,
// 64-bit cells (exact at any length).
int64_t plain_score(const uint8_t* a, int64_t m, const uint8_t* b, int64_t n);

}  // namespace kestravin
