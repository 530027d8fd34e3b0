// The portable scalar kernels: the definition every vector kernel is tested
// against, and the fallback on CPUs without a vector unit we support.
#include <algorithm>
#include <climits>
#include <vector>

#include "kernels.h"

namespace kestravin::kernels {

// Grid row across b, one row per base of a: cell (i, j) = max(diagonal +
// pair score, up + gap, left + gap), borders k * gap.
int64_t scalar_pair_wide(const uint8_t* a, int64_t m, const uint8_t* b, int64_t n) {
  if (n > m) {
    std::swap(a, b);
    std::swap(m, n);
  }
  std::vector<int64_t> h(static_cast<size_t>(n) + 1);
  for (int64_t j = 0; j <= n; ++j) h[j] = j * gap_score;
  for (int64_t i = 1; i <= m; ++i) {
    int64_t diag = h[0];
    h[0] = i * gap_score;
    const uint8_t ai = a[i - 1];
    for (int64_t j = 1; j <= n; ++j) {
      const int64_t up = h[j];
      int64_t best = diag + pair_score(ai, b[j - 1]);
      best = std::max(best, up + gap_score);
      best = std::max(best, h[j - 1] + gap_score);
      diag = up;
      h[j] = best;
    }
  }
  return h[n];
}

int32_t scalar_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n) {
  return static_cast<int32_t>(std::clamp<int64_t>(scalar_pair_wide(a, m, b, n), INT32_MIN, INT32_MAX));
}

void scalar_batch(const uint8_t* query, int32_t m, const batch& b, int32_t, int32_t* out) {
  std::vector<uint8_t> target;
  for (int32_t l = 0; l < b.used; ++l) {
    const int32_t n = b.lengths[l];
    target.resize(static_cast<size_t>(n));
    for (int32_t p = 0; p < n; ++p) target[p] = b.codes[static_cast<size_t>(p) * b.width + l];
    out[l] = scalar_pair(query, m, target.data(), n);
  }
}

}  // namespace kestravin::kernels
