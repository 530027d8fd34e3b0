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

inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

template <int32_t c>
inline __m256i times(__m256i x) {
  if constexpr (c == 2) return _mm256_slli_epi32(x, 1);
  else if constexpr (c == -2) return _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_slli_epi32(x, 1));
  else return _mm256_mullo_epi32(x, _mm256_set1_epi32(c));
}

// A cell of K vectors of eight lanes: with K = 2 a cell carries two chains
// of dependent maxima that do not wait for each other.
template <int K>
struct cells {
  __m256i v[K];
  static cells all(int32_t x) {
    cells c;
    for (int k = 0; k < K; ++k) c.v[k] = _mm256_set1_epi32(x);
    return c;
  }
  friend cells operator+(const cells& a, const cells& b) {
    cells c;
    for (int k = 0; k < K; ++k) c.v[k] = _mm256_add_epi32(a.v[k], b.v[k]);
    return c;
  }
  friend cells max(const cells& a, const cells& b) {
    cells c;
    for (int k = 0; k < K; ++k) c.v[k] = _mm256_max_epi32(a.v[k], b.v[k]);
    return c;
  }
};

template <int K>
struct group_sweep {
  static constexpr int width = 8 * K;
  const figure_group& g;
  cells<K> n, score;

  explicit group_sweep(const figure_group& group) : g(group) {
    for (int k = 0; k < K; ++k) {
      n.v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.n + 8 * k));
      score.v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.score + 8 * k));
    }
  }

  // Is the cell (i, j) whose extended value is u live in some lane: within
  // the lane's grid, and scoring at least its score less the best the rest
  // can add?
  bool live(const cells<K>& u, int64_t i, int64_t j) const {
    const __m256i a = _mm256_set1_epi32(static_cast<int32_t>(g.m - i));
    for (int k = 0; k < K; ++k) {
      const __m256i v = _mm256_sub_epi32(u.v[k], _mm256_set1_epi32(lanes32::gap_step));
      const __m256i b = _mm256_sub_epi32(n.v[k], _mm256_set1_epi32(static_cast<int32_t>(j)));
      const __m256i best = _mm256_add_epi32(times<best_pair_score>(_mm256_min_epi32(a, b)),
                                            times<gap>(_mm256_abs_epi32(_mm256_sub_epi32(a, b))));
      const __m256i threshold = _mm256_slli_epi32(_mm256_sub_epi32(score.v[k], best), 2 * lanes32::bits);
      const __m256i fails =
          _mm256_or_si256(_mm256_cmpgt_epi32(threshold, v), _mm256_cmpgt_epi32(_mm256_setzero_si256(), b));
      if (_mm256_movemask_epi8(fails) != -1) return true;
    }
    return false;
  }

  void run() const;
};

template <int K>
void group_sweep<K>::run() const {
  using cell = cells<K>;
  cell* h = reinterpret_cast<cell*>(g.row);
  const cell dead = cell::all(lanes32::dead), gap_step = cell::all(lanes32::gap_step);
  for (int l = 0; l < width; ++l) g.out[l] = lanes32::dead;
  if (g.diagonal_low > g.diagonal_high) return;
  auto band_lo = [&](int64_t i) { return max64(0, i + g.diagonal_low); };
  auto band_hi = [&](int64_t i) { return min64(g.columns, i + g.diagonal_high); };

  // The steps, less a gap step, of the query's codes against the lanes'.
  const int64_t columns = g.columns;
  cell* steps = reinterpret_cast<cell*>(g.steps);
  bool present[8] = {};
  for (int32_t i = 0; i < g.m; ++i) present[g.query[i] & 7] = true;
  for (uint8_t x = 0; x < 8; ++x) {
    if (!present[x]) continue;
    alignas(32) int32_t row[8];
    for (uint8_t y = 0; y < 8; ++y) row[y] = lanes32::pair_step(x, y) - lanes32::gap_step;
    const __m256i table = _mm256_load_si256(reinterpret_cast<const __m256i*>(row));
    for (int64_t p = 0; p < columns; ++p)
      for (int k = 0; k < K; ++k) {
        const __m256i y =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g.codes + p * width + 8 * k)));
        steps[x * columns + p].v[k] = _mm256_permutevar8x32_epi32(table, _mm256_and_si256(y, _mm256_set1_epi32(7)));
      }
  }

  h[0] = dead;
  int64_t lo = 0, hi = -1;
  if (band_lo(0) > 0) return;
  {
    cell u = cell::all(lanes32::start) + gap_step;
    for (int64_t j = 0; j <= band_hi(0); ++j) {
      if (j > 0) u = u + gap_step;
      if (!live(u, 0, j)) break;
      h[j + 1] = u;
      hi = j;
    }
  }
  if (hi < 0) return;
  h[hi + 2] = dead;

  for (int64_t i = 1; i <= g.m; ++i) {
    const int64_t blo = band_lo(i), bhi = band_hi(i);
    const cell* step = steps + (g.query[i - 1] & 7) * columns;
    const int64_t first_j = max64(blo, lo), last_up = min64(bhi, hi + 1);
    int64_t j = first_j;
    cell left = dead, diag = h[j];
    if (j == 0 && j <= last_up) {
      diag = h[1];
      left = diag + gap_step;
      h[1] = left;
      ++j;
    }
    for (; j <= last_up; ++j) {
      const cell up = h[j + 1];
      const cell v = max(max(diag + step[j - 1], up), left);
      diag = up;
      left = v + gap_step;
      h[j + 1] = left;
    }
    int64_t new_lo = first_j, new_hi = -1;
    while (new_lo < j && !live(h[new_lo + 1], i, new_lo)) ++new_lo;
    for (; j <= bhi; ++j) {
      const cell u = left + gap_step;
      if (!live(u, i, j)) break;
      h[j + 1] = u;
      left = u;
      new_hi = j;
    }
    if (new_lo > last_up) return;
    if (new_hi < 0) {
      new_hi = last_up;
      while (!live(h[new_hi + 1], i, new_hi)) --new_hi;
    }
    lo = new_lo;
    hi = new_hi;
    h[lo] = dead;
    h[hi + 2] = dead;
  }
  for (int l = 0; l < width; ++l)
    if (g.n[l] >= lo && g.n[l] <= hi) g.out[l] = g.row[(g.n[l] + 1) * width + l] - lanes32::gap_step;
}

}  // namespace

void figure_group_avx2(const figure_group& g) { group_sweep<1>(g).run(); }
void figure_group_avx2_x2(const figure_group& g) { group_sweep<2>(g).run(); }
void figure_group_avx2_x4(const figure_group& g) { group_sweep<4>(g).run(); }

}  // namespace kestravin
