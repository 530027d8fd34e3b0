// A list of code strings as every layer past the reader takes it: the list,
// a library, a sample of either. A view: whoever made it keeps the bytes
// alive for as long as it is read.
#pragma once

#include <cstdint>

namespace kestravin {

// String k spans codes[offsets[k]..offsets[k + 1]), for k in [0, n).
struct code_strings {
  const uint8_t* codes = nullptr;
  const int64_t* offsets = nullptr;
  int32_t n = 0;
  int32_t length(int32_t k) const { return static_cast<int32_t>(offsets[k + 1] - offsets[k]); }
  const uint8_t* sequence(int32_t k) const { return codes + offsets[k]; }
};

}  // namespace kestravin
