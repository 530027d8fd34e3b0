// The banded figure sweep of figures.cpp on eight pairs at once, one query
// against eight targets, a 32-bit lane each (figure_lanes.h). The same
// recurrence, the same band and the same tests, with the band and the live
// interval taken over all lanes: a lane computes cells outside its own band
// too, which is harmless (each value is still the triple of a real
// alignment), and a cell is left out only when it fails for every lane.
// Built with -mavx2 and only called on a CPU that has it.
//
// Two changes of form from the one-pair sweep save work in the inner loop:
// - the row holds u = v + gap_step, each cell's value already extended by a
//   gap, so that the cells above and to the left are taken as they are
//   stored and the cell above left as u - gap_step, folded into its step;
// - the steps of a pair column are laid out once a group for each query
//   code that occurs (the target's codes in lanes, turned into steps), so
//   that a cell loads its step instead of looking it up.
#include <immintrin.h>

#include "compare/figure_lanes.h"

namespace kestravin {

namespace {

constexpr int width = 8;

inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

template <int32_t c>
inline __m256i times(__m256i x) {
  if constexpr (c == 2) return _mm256_slli_epi32(x, 1);
  else if constexpr (c == -2) return _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_slli_epi32(x, 1));
  else return _mm256_mullo_epi32(x, _mm256_set1_epi32(c));
}

struct group_sweep {
  const figure_group& g;
  __m256i n, score;

  // Is the cell (i, j) whose extended value is u live in some lane: within
  // the lane's grid, and scoring at least its score less the best the rest
  // can add?
  bool live(__m256i u, int64_t i, int64_t j) const {
    const __m256i v = _mm256_sub_epi32(u, _mm256_set1_epi32(lanes32::gap_step));
    const __m256i a = _mm256_set1_epi32(static_cast<int32_t>(g.m - i));
    const __m256i b = _mm256_sub_epi32(n, _mm256_set1_epi32(static_cast<int32_t>(j)));
    const __m256i best = _mm256_add_epi32(times<best_pair_score>(_mm256_min_epi32(a, b)),
                                          times<gap>(_mm256_abs_epi32(_mm256_sub_epi32(a, b))));
    const __m256i threshold = _mm256_slli_epi32(_mm256_sub_epi32(score, best), 2 * lanes32::bits);
    const __m256i fails = _mm256_or_si256(_mm256_cmpgt_epi32(threshold, v), _mm256_cmpgt_epi32(_mm256_setzero_si256(), b));
    return _mm256_movemask_epi8(fails) != -1;
  }
};

}  // namespace

void figure_group_avx2(const figure_group& g) {
  group_sweep sweep{g, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.n)),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.score))};
  __m256i* h = reinterpret_cast<__m256i*>(g.row);
  const __m256i dead = _mm256_set1_epi32(lanes32::dead), gap_step = _mm256_set1_epi32(lanes32::gap_step);
  for (int l = 0; l < width; ++l) g.out[l] = lanes32::dead;
  if (g.diagonal_low > g.diagonal_high) return;
  auto band_lo = [&](int64_t i) { return max64(0, i + g.diagonal_low); };
  auto band_hi = [&](int64_t i) { return min64(g.columns, i + g.diagonal_high); };

  // The steps, less a gap step, of the query's codes against the lanes'.
  const int64_t columns = g.columns;
  __m256i* steps = reinterpret_cast<__m256i*>(g.steps);
  bool present[8] = {};
  for (int32_t i = 0; i < g.m; ++i) present[g.query[i] & 7] = true;
  for (uint8_t x = 0; x < 8; ++x) {
    if (!present[x]) continue;
    alignas(32) int32_t row[8];
    for (uint8_t y = 0; y < 8; ++y) row[y] = lanes32::pair_step(x, y) - lanes32::gap_step;
    const __m256i table = _mm256_load_si256(reinterpret_cast<const __m256i*>(row));
    for (int64_t p = 0; p < columns; ++p) {
      const __m256i y = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g.codes + p * width)));
      steps[x * columns + p] = _mm256_permutevar8x32_epi32(table, _mm256_and_si256(y, _mm256_set1_epi32(7)));
    }
  }

  h[0] = dead;
  int64_t lo = 0, hi = -1;
  if (band_lo(0) > 0) return;
  {
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(lanes32::start), gap_step);
    for (int64_t j = 0; j <= band_hi(0); ++j) {
      if (j > 0) u = _mm256_add_epi32(u, gap_step);
      if (!sweep.live(u, 0, j)) break;
      _mm256_store_si256(h + j + 1, u);
      hi = j;
    }
  }
  if (hi < 0) return;
  h[hi + 2] = dead;

  for (int64_t i = 1; i <= g.m; ++i) {
    const int64_t blo = band_lo(i), bhi = band_hi(i);
    const __m256i* step = steps + (g.query[i - 1] & 7) * columns;
    const int64_t first_j = max64(blo, lo), last_up = min64(bhi, hi + 1);
    int64_t j = first_j;
    __m256i left = dead, diag = h[j];
    if (j == 0 && j <= last_up) {
      diag = h[1];
      left = _mm256_add_epi32(diag, gap_step);
      h[1] = left;
      ++j;
    }
    for (; j <= last_up; ++j) {
      const __m256i up = h[j + 1];
      const __m256i v = _mm256_max_epi32(_mm256_max_epi32(_mm256_add_epi32(diag, step[j - 1]), up), left);
      diag = up;
      left = _mm256_add_epi32(v, gap_step);
      h[j + 1] = left;
    }
    int64_t new_lo = first_j, new_hi = -1;
    while (new_lo < j && !sweep.live(h[new_lo + 1], i, new_lo)) ++new_lo;
    for (; j <= bhi; ++j) {
      const __m256i u = _mm256_add_epi32(left, gap_step);
      if (!sweep.live(u, i, j)) break;
      h[j + 1] = u;
      left = u;
      new_hi = j;
    }
    if (new_lo > last_up) return;
    if (new_hi < 0) {
      new_hi = last_up;
      while (!sweep.live(h[new_hi + 1], i, new_hi)) --new_hi;
    }
    lo = new_lo;
    hi = new_hi;
    h[lo] = dead;
    h[hi + 2] = dead;
  }
  for (int l = 0; l < width; ++l)
    if (g.n[l] >= lo && g.n[l] <= hi) g.out[l] = g.row[(g.n[l] + 1) * width + l] - lanes32::gap_step;
}

}  // namespace kestravin
