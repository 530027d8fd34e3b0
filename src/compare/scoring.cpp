#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "compare.h"

const int32_t score_matrix[16] = {
    2,  -1, 1,  -1,  //
    -1, 2,  -1, 1,   //
    1,  -1, 2,  -1,  //
    -1, 1,  -1, 2,
};
const int32_t gap_score = -2;

namespace kestravin {

namespace {
constexpr std::array<uint8_t, 256> make_code_table() {
  std::array<uint8_t, 256> t{};
  for (auto& c : t) c = no_code;
  t['A'] = t['a'] = 0;
  t['C'] = t['c'] = 1;
  t['G'] = t['g'] = 2;
  t['T'] = t['t'] = 3;
  return t;
}
constexpr auto code_table = make_code_table();
}  // namespace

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
  for (size_t k = 0; k < length; ++k) codes[k] = code_of[static_cast<unsigned char>(bytes[k])];
  return codes;
}

}  // namespace kestravin

namespace {

// One row of the grid at a time, across the shorter sequence. Cell type is
// wide enough for |score| <= 2 * (m + n).
template <typename Cell>
Cell linear_grid_score(const std::vector<uint8_t>& rows, const std::vector<uint8_t>& cols) {
  const size_t n = cols.size();
  std::vector<Cell> h(n + 1);
  for (size_t j = 0; j <= n; ++j) h[j] = static_cast<Cell>(j) * gap_score;
  for (size_t i = 1; i <= rows.size(); ++i) {
    Cell diag = h[0];  // cell (i-1, j-1)
    h[0] = static_cast<Cell>(i) * gap_score;
    const uint8_t a = rows[i - 1];
    for (size_t j = 1; j <= n; ++j) {
      const Cell up = h[j];
      Cell best = diag + kestravin::pair_score(a, cols[j - 1]);
      best = std::max(best, up + gap_score);
      best = std::max(best, h[j - 1] + gap_score);
      diag = up;
      h[j] = best;
    }
  }
  return h[n];
}

}  // namespace

// The definition of the score: Needleman-Wunsch with a linear gap, cell
// (i, j) = max(diagonal + pair score, left + gap, up + gap), borders at
// k * gap. Only one row is kept; the pair score is symmetric, so the shorter
// sequence is put across the row.
int32_t distance_calculate(std::string first, std::string second) {
  if (first.size() < second.size()) first.swap(second);
  const auto rows = kestravin::encode(first.data(), first.size());
  const auto cols = kestravin::encode(second.data(), second.size());
  int64_t score;
  if (rows.size() + cols.size() < (size_t{1} << 29))
    score = linear_grid_score<int32_t>(rows, cols);
  else
    score = linear_grid_score<int64_t>(rows, cols);
  return static_cast<int32_t>(std::clamp<int64_t>(score, INT32_MIN, INT32_MAX));
}
