/*
 * Encodes sequence bytes through a 256-entry table built at compile time, and exposes the scheme's
 * pair scores and gap as global constants.
 */
#include <array>
#include <cstdint>
#include <vector>

#include "compare/scheme.h"

// The public names of the scheme in codes.h.
const int32_t score_matrix[16] = {
#define S(i) kestravin::pair_scores[i]
    S(0), S(1), S(2),  S(3),  S(4),  S(5),  S(6),  S(7),
    S(8), S(9), S(10), S(11), S(12), S(13), S(14), S(15),
#undef S
};
const int32_t gap_score = kestravin::gap;

namespace kestravin {

namespace {
constexpr std::array<uint8_t, 256> make_code_table() {
  std::array<uint8_t, 256> t{};
  // Must come before the letters are set: an entry left at zero would read as A.
  for (auto& c : t) c = no_code;
  t['A'] = t['a'] = 0;
  t['C'] = t['c'] = 1;
  t['G'] = t['g'] = 2;
  t['T'] = t['t'] = 3;
  return t;
}
constexpr auto code_table = make_code_table();
}  // namespace

// A built-in array cannot be initialised from a std::array, so the macros spell out each entry;
// K64(64) covers 64 to 127.
const uint8_t code_of[256] = {
#define K(i) code_table[i]
#define K8(i) K(i), K(i + 1), K(i + 2), K(i + 3), K(i + 4), K(i + 5), K(i + 6), K(i + 7)
#define K64(i) K8(i), K8(i + 8), K8(i + 16), K8(i + 24), K8(i + 32), K8(i + 40), K8(i + 48), K8(i + 56)
    K64(0), K64(64), K64(128), K64(192)
#undef K64
#undef K8
#undef K
};

std::vector<uint8_t> encode(const char* bytes, size_t length) {
  std::vector<uint8_t> codes(length);
  // Without the cast, bytes above 127 would give negative indexes where char is signed.
  for (size_t k = 0; k < length; ++k) codes[k] = code_of[static_cast<unsigned char>(bytes[k])];
  return codes;
}

}  // namespace kestravin
