// The definition of the score: Needleman-Wunsch with a linear gap, cell
// (i, j) = max(diagonal + pair score, up + gap, left + gap), borders at
// k * gap, the result in the last cell. It is written once, here; the scalar
// kernel and distance_calculate both use it.
#include "compare/plain.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "compare/scheme.h"

namespace kestravin {

namespace {

// The grid row by row, one row kept, the shorter string across it (the pair
// score is symmetric, so it can go across whichever side it came from).
// Border cells add `border` a step (the gap, or 0 for the overlap);
// `row_done` sees each finished row. Returns the last row.
template <class RowDone>
std::vector<int64_t> sweep(const uint8_t* a, int64_t m, const uint8_t* b, int64_t n, int64_t border, RowDone row_done) {
  if (n > m) {
    std::swap(a, b);
    std::swap(m, n);
  }
  std::vector<int64_t> h(static_cast<size_t>(n) + 1);
  for (int64_t j = 0; j <= n; ++j) h[j] = j * border;
  row_done(h);
  for (int64_t i = 1; i <= m; ++i) {
    int64_t diag = h[0];  // cell (i-1, j-1)
    h[0] = i * border;
    const uint8_t ai = a[i - 1];
    for (int64_t j = 1; j <= n; ++j) {
      const int64_t up = h[j];
      int64_t best = diag + pair_score(ai, b[j - 1]);
      best = std::max(best, up + gap_score);
      best = std::max(best, h[j - 1] + gap_score);
      diag = up;
      h[j] = best;
    }
    row_done(h);
  }
  return h;
}

}  // namespace

int64_t plain_score(const uint8_t* a, int64_t m, const uint8_t* b, int64_t n) {
  return sweep(a, m, b, n, gap_score, [](const std::vector<int64_t>&) {}).back();
}

// Gaps before the first pair cost nothing: every cell of the top row and
// the left column starts an alignment at 0. Gaps after the last cost
// nothing either: an alignment may end on any cell of the last row or the
// last column, which are read for their best (the grid's last column is
// the same whichever string goes across it).
int64_t plain_overlap_score(const uint8_t* a, int64_t m, const uint8_t* b, int64_t n) {
  int64_t best = 0;
  const std::vector<int64_t> last = sweep(a, m, b, n, 0, [&](const std::vector<int64_t>& h) { best = std::max(best, h.back()); });
  for (int64_t v : last) best = std::max(best, v);
  return best;
}

}  // namespace kestravin

int32_t distance_calculate(std::string first, std::string second) {
  const auto a = kestravin::encode(first.data(), first.size());
  const auto b = kestravin::encode(second.data(), second.size());
  const int64_t score = kestravin::plain_score(a.data(), static_cast<int64_t>(a.size()), b.data(),
                                               static_cast<int64_t>(b.size()));
  return static_cast<int32_t>(std::clamp<int64_t>(score, INT32_MIN, INT32_MAX));
}
