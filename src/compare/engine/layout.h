// Lines laid out position-major, in batches of a kernel's lanes.
#pragma once

#include <cstdint>
#include <vector>

namespace kestravin {

// Batches laid out back to back: batch k starts at codes[code_offset[k]],
// its lengths and line numbers at lengths/ids[k * width].
struct batch_layout {
  std::vector<int64_t> code_offset;
  std::vector<int32_t> used, lengths, ids;
  std::vector<uint8_t> codes;
  void clear();
};

// No kernel is wider; per-lane arrays on the stack are sized by it.
constexpr int32_t max_lanes = 512;

// Lays out lines `members` (already sorted by length; line k spans
// codes[offsets[k]..offsets[k + 1])) in batches of `width` lanes, appending
// them to `to`.
void lay_out(const uint8_t* codes, const int64_t* offsets, int32_t width, const int32_t* members,
             int32_t count, batch_layout& to);

}  // namespace kestravin
