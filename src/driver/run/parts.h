// Slices of the rows for a run split into parts.
#pragma once

#include <cstdint>

namespace kestravin {

// Rows [first, last) of the K-th of N slices, balanced by pair count.
void part_rows(int32_t n, int32_t k, int32_t parts, int32_t& first, int32_t& last);

}  // namespace kestravin
