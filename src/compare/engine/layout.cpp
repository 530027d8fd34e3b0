#include "compare/engine/layout.h"

#include <algorithm>
#include <cstring>

#include "compare/kernels/abi.h"

namespace kestravin {

void batch_layout::clear() {
  code_offset.clear();
  used.clear();
  lengths.clear();
  ids.clear();
  codes.clear();
}

void lay_out(const uint8_t* line_codes, const int64_t* offsets, int32_t w, const int32_t* members,
             int32_t count, batch_layout& to) {
  auto& [code_offset, used, lengths, ids, codes] = to;
  auto length_of = [offsets](int32_t k) { return static_cast<int32_t>(offsets[k + 1] - offsets[k]); };
  // Sized before it is filled: grown by doubling, a layout of the lines
  // after a block (about the list's own size) would hold up to twice that,
  // and a buffer handed back for reuse keeps its capacity.
  int64_t room = count > 0 ? w / 2 : 0;
  for (int32_t first = 0; first < count; first += w) {
    int32_t longest = 0;
    for (int32_t l = first; l < std::min(count, first + w); ++l) longest = std::max(longest, length_of(members[l]));
    room += (int64_t{longest} + 7) / 8 * 8 * w;
  }
  const size_t batches = static_cast<size_t>((count + w - 1) / w);
  codes.reserve(codes.size() + static_cast<size_t>(room));
  code_offset.reserve(code_offset.size() + batches);
  used.reserve(used.size() + batches);
  lengths.reserve(lengths.size() + batches * static_cast<size_t>(w));
  ids.reserve(ids.size() + batches * static_cast<size_t>(w));
  for (int32_t first = 0; first < count; first += w) {
    const int32_t lanes = std::min(w, count - first);
    int32_t longest = 0;
    for (int32_t l = 0; l < lanes; ++l) longest = std::max(longest, length_of(members[first + l]));
    const int64_t at = static_cast<int64_t>(codes.size());
    code_offset.push_back(at);
    used.push_back(lanes);
    // Room for whole blocks of eight positions; the rows past `longest` are
    // padding that no kernel reads.
    const int64_t rows = (static_cast<int64_t>(longest) + 7) / 8 * 8;
    codes.resize(static_cast<size_t>(at + rows * w));
    uint8_t* out = codes.data() + at;
    const uint8_t* source[max_lanes];
    int32_t length[max_lanes];
    for (int32_t l = 0; l < w; ++l) {
      const bool real = l < lanes;
      const int32_t k = real ? members[first + l] : -1;
      source[l] = real ? line_codes + offsets[k] : nullptr;
      length[l] = real ? length_of(k) : 0;
      lengths.push_back(length[l]);
      ids.push_back(k);
    }
    // Eight lanes by eight positions at a time: gather eight bytes of each
    // lane into a word, transpose the 8x8 bytes in registers and store a
    // word per position, so that loads and stores both run along memory.
    const uint64_t none = 0x0101010101010101ull * no_code;
    for (int32_t l0 = 0; l0 < w; l0 += 8)
      for (int64_t q = 0; q < rows; q += 8) {
        uint64_t a[8];
        for (int32_t r = 0; r < 8; ++r) {
          const int32_t l = l0 + r;
          const int64_t left = length[l] - q;
          if (left >= 8) {
            std::memcpy(&a[r], source[l] + q, 8);
          } else if (left <= 0) {
            a[r] = none;
          } else {
            uint8_t bytes[8];
            for (int32_t c = 0; c < 8; ++c) bytes[c] = c < left ? source[l][q + c] : no_code;
            std::memcpy(&a[r], bytes, 8);
          }
        }
        // a[r] byte c is lane l0 + r at position q + c; afterwards a[c] byte r is.
        for (int32_t r = 0; r < 4; ++r) {
          const uint64_t t = ((a[r] >> 32) ^ a[r + 4]) & 0x00000000FFFFFFFFull;
          a[r] ^= t << 32;
          a[r + 4] ^= t;
        }
        for (int32_t r : {0, 1, 4, 5}) {
          const uint64_t t = ((a[r] >> 16) ^ a[r + 2]) & 0x0000FFFF0000FFFFull;
          a[r] ^= t << 16;
          a[r + 2] ^= t;
        }
        for (int32_t r = 0; r < 8; r += 2) {
          const uint64_t t = ((a[r] >> 8) ^ a[r + 1]) & 0x00FF00FF00FF00FFull;
          a[r] ^= t << 8;
          a[r + 1] ^= t;
        }
        for (int32_t c = 0; c < 8; ++c) std::memcpy(out + (q + c) * w + l0, &a[c], 8);
      }
  }
  // The high half of the last batch, handed to a kernel on its own
  // (engine/rows.cpp), starts width/2 bytes into each position: a kernel
  // that read whole vectors of it would read that far past the batch.
  if (count > 0) codes.resize(codes.size() + static_cast<size_t>(w / 2), no_code);
}

}  // namespace kestravin
