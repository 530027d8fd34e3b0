// Pair kernel: anti-diagonals of the grid, one lane per row of a, in strips of
// kStrip rows so that the strip's state stays in the first-level cache. Along
// an anti-diagonal the cells are independent; cell (k, j) takes u from row
// k-1 and v from row k, both from the previous anti-diagonal, so in arrays
// indexed by the row the update is in place, as long as a chunk has read u
// one row below its first lane before the chunk under it rewrites it.
//
// Why the virtual cells, the band and the score read along one diagonal are
// exact: doc/kernels.md, "The pair kernel".
#pragma once

#include "compare/kernels/common.h"

namespace kestravin::kernels {
namespace {

constexpr int32_t kStrip = 4096;

// The same wavefront for a shorter sequence of at most K vectors: the whole
// anti-diagonal stays in registers, u moving one lane up per step by a
// cross-lane byte shift, so a step costs no memory round trip; that is what
// short pairs and a short sequence against a very long one are made of.
// Lane t reaches the last column at step n + t; a one-hot window picks v
// there, and as each lane is picked once the bytes cannot overflow. The
// steps load only what was written before the first (a's and b's codes, the
// window) and store nothing until the sums at the end.
//
// In the overlap (end_rule::free) every lane starts at u = 1, v = 2, the
// virtual cells' fixed point there (they score against no_code, s + 4 = 3:
// z = max(3, 1, 2) = 3 hands on u = 1, v = 2), so a row's first real cell
// sees v = 2, the left border at 0, and the first row reads u = 2 from
// above, the top border at 0. The picked v are then v(i, n) one by one, and
// the last row's u, one new column a step, is read off as it comes.
template <class O, int K, end_rule E>
int32_t pair_in_registers(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n) {
  using V = typename O::V;
  constexpr int32_t W = O::W, P = K * W;
  const size_t rev_bytes = round64(static_cast<size_t>(n) + 2 * P);
  uint8_t* mem = tls_scratch.get(rev_bytes + 3 * P);
  uint8_t* br = mem;  // b reversed, P no_code either side
  uint8_t* ak = mem + rev_bytes;
  uint8_t* onehot = ak + P;  // 2P bytes, 0xFF at P
  std::memset(br, O::pair_b[4], rev_bytes);
  for (int32_t x = 0; x < n; ++x) br[P + x] = O::pair_b[b[n - 1 - x] < 4 ? b[n - 1 - x] : 4];
  std::memset(ak, O::pair_a[4], P);
  for (int32_t k = 0; k < m; ++k) ak[k] = O::pair_a[a[k] < 4 ? a[k] : 4];
  std::memset(onehot, 0, 2 * P);
  onehot[P] = 0xFF;

  constexpr bool overlap = E == end_rule::free;
  V u[K], v[K], picked[K];
  for (int c = 0; c < K; ++c) {
    u[c] = O::set1(overlap ? 1 : 6);
    v[c] = overlap ? O::set1(2) : O::zero();
    picked[c] = O::zero();
  }
  // The overlap's last row, lane m - 1: H(m, j) summed and its best kept.
  const int32_t last_chunk = (m - 1) / W, last_lane = (m - 1) % W;
  alignas(64) uint8_t last_u[W];
  int64_t row_h = 0, row_best = 0;
  auto step = [&](int32_t e) {
    const uint8_t* bre = br + P + n - e;
    V up[K];
    // u(0, j) above the first row: 0 on the global top border, 2 on the overlap's
    up[0] = O::shift_in(u[0], overlap ? O::set1(2) : O::zero());
    for (int c = 1; c < K; ++c) up[c] = O::shift_in(u[c], u[c - 1]);
    for (int c = 0; c < K; ++c) {
      const V s = O::pair_s4(O::load(ak + c * W), O::loadu(bre + c * W));
      const V z = O::max(O::max(s, up[c]), v[c]);
      u[c] = O::sub(z, v[c]);
      v[c] = O::sub(z, up[c]);
    }
    if constexpr (overlap) {
      if (e >= m) {  // lane m - 1 is at column e - (m - 1) >= 1
        O::store(last_u, u[last_chunk]);
        row_h += int64_t{last_u[last_lane]} - gap_cost;
        row_best = hi64(row_best, row_h);
      }
    }
  };
  for (int32_t e = 1; e < n; ++e) step(e);
  for (int32_t t = 0; t < m; ++t) {
    step(n + t);
    for (int c = 0; c < K; ++c)
      picked[c] = O::add(picked[c], O::bit_and(v[c], O::loadu(onehot + P - t + c * W)));
  }
  alignas(64) uint8_t bytes[P];
  for (int c = 0; c < K; ++c) O::store(bytes + c * W, picked[c]);
  if constexpr (overlap) {
    // bytes[k] = v(k + 1, n): the last column, H(i, n) summed down it.
    int64_t h = 0, best = row_best;
    for (int32_t k = 0; k < m; ++k) {
      h += int64_t{bytes[k]} - gap_cost;
      best = hi64(best, h);
    }
    return clamp32(best);
  }
  int64_t sum = 0;
  for (int32_t k = 0; k < m; ++k) sum += bytes[k];
  return clamp32(sum - int64_t{gap_cost} * (int64_t{m} + n));
}

// The strips in the overlap: lanes start at u = 1, v = 2 as above, u = 2
// above the first strip; lane k's v at column n (anti-diagonal k + n) and
// the last strip's last row's u are summed into the last column's and the
// last row's H as the sweep passes them, and the score is their best. Every
// diagonal is swept.
template <class O, end_rule E>
int32_t pair_impl(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff, bool band) {
  constexpr bool overlap = E == end_rule::free;
  using V = typename O::V;
  static_assert(kStrip % O::W == 0, "strips are whole chunks");
  m = hi32(m, 0);
  n = hi32(n, 0);
  if (m > n) {  // lanes along the shorter sequence keep the strips short
    const uint8_t* t = a;
    a = b;
    b = t;
    const int32_t k = m;
    m = n;
    n = k;
  }
  if (!can_reach(m, n, cutoff, E)) return INT32_MIN;
  if (m == 0) return overlap ? 0 : clamp32(-int64_t{gap_cost} * n);
  constexpr int32_t W = O::W;
  // Each step of the register wavefront waits on the cross-lane shift of
  // the step before, which costs more the wider the vector: a short side
  // of up to two narrow vectors goes faster narrow: two 128-bit vectors,
  // whose steps overlap, beat one 256-bit vector, whose steps wait on its
  // slower shift (kernel_bench's pair_10M_vs cases time it).
  // These hold the whole short side, so they sweep every cell: exact.
  using N = typename O::narrow;
  if (N::W < W && m <= 2 * N::W)
    return m <= N::W ? pair_in_registers<N, 1, E>(a, m, b, n) : pair_in_registers<N, 2, E>(a, m, b, n);
  if (m <= W) return pair_in_registers<O, 1, E>(a, m, b, n);
  if (m <= 2 * W) return pair_in_registers<O, 2, E>(a, m, b, n);
  if (m <= 3 * W) return pair_in_registers<O, 3, E>(a, m, b, n);
  if (m <= 4 * W) return pair_in_registers<O, 4, E>(a, m, b, n);

  // Diagonals d = j - i swept; all of them without a cut-off.
  int64_t dlo = -int64_t{m}, dhi = n;
  if (prunes(cutoff) && band && !overlap) {
    const int64_t e = band_reach(m, n, cutoff);
    dlo = hi64(dlo, -e);
    dhi = lo64(dhi, int64_t{n} - m + e);
  }

  const int32_t strip = lo32(m, kStrip);
  const bool several = m > strip;
  const size_t lane_bytes = round64(static_cast<size_t>(strip) + 3 * W);
  const size_t rev_bytes = round64(static_cast<size_t>(n) + 2 * W);
  const size_t top_bytes = several ? round64(static_cast<size_t>(n) + 1) : 0;
  uint8_t* mem = tls_scratch.get(3 * lane_bytes + rev_bytes + top_bytes);
  uint8_t* ak = mem + W;  // a's codes, then u and v by row, index -W.. valid
  uint8_t* uu = mem + lane_bytes + W;
  uint8_t* vv = mem + 2 * lane_bytes + W;
  uint8_t* br = mem + 3 * lane_bytes;  // b reversed, W no_code either side
  uint8_t* top = mem + 3 * lane_bytes + rev_bytes;

  std::memset(br, O::pair_b[4], rev_bytes);
  for (int32_t x = 0; x < n; ++x) br[W + x] = O::pair_b[b[n - 1 - x] < 4 ? b[n - 1 - x] : 4];
  if (several) std::memset(top, 0, top_bytes);

  int64_t zsum = 0;  // z along the diagonal n - m
  int64_t column_h = 0, row_h = 0, best = 0;  // the overlap's last column and row
  for (int32_t i0 = 0; i0 < m; i0 += strip) {
    const int32_t rows = lo32(strip, m - i0);
    const bool last = i0 + rows >= m;
    std::memset(ak - W, O::pair_a[4], lane_bytes);
    for (int32_t k = 0; k < rows; ++k) ak[k] = O::pair_a[a[i0 + k] < 4 ? a[i0 + k] : 4];
    std::memset(uu - W, overlap ? 1 : 6, lane_bytes);
    std::memset(vv - W, overlap ? 2 : 0, lane_bytes);
    uu[-1] = overlap ? 2 : 0;  // u(0, j) above the first strip

    // Row k (grid row i0 + k + 1) sweeps band columns jlo(k) .. jhi(k); lane
    // k meets column j on anti-diagonal k + j. Chunk c runs from the diagonal
    // its first row enters the band to the one its last row leaves it.
    auto jlo = [&](int32_t k) { return static_cast<int32_t>(hi64(1, int64_t{i0} + k + 1 + dlo)); };
    auto jhi = [&](int32_t k) { return static_cast<int32_t>(lo64(n, int64_t{i0} + k + 1 + dhi)); };
    auto enters = [&](int32_t c) { return c * W + jlo(c * W); };
    auto leaves = [&](int32_t c) {
      const int32_t k = lo32(c * W + W - 1, rows - 1);
      return k + jhi(k);
    };
    const int32_t chunks = (rows + W - 1) / W;
    int32_t first = 0, past = 0, stopped = 0;  // chunks [first, past) run; u of chunks < stopped cleared
    // Row k's cell on the diagonal n - m is on anti-diagonal 2k + i0 + 1 + n - m.
    int32_t spine_row = 0;
    int64_t spine_at = int64_t{i0} + 1 + (int64_t{n} - m);

    const int32_t diagonals = leaves(chunks - 1);
    for (int32_t e = enters(0); e <= diagonals; ++e) {
      while (past < chunks && enters(past) <= e) ++past;
      while (first < past && leaves(first) < e) ++first;
      // The row under a stopped chunk read its last cell one diagonal ago.
      while (stopped < first && leaves(stopped) <= e - 2) uu[++stopped * W - 1] = 0;
      if (i0 > 0) uu[-1] = e <= n ? top[e] : 0;
      const int32_t on_spine = e == spine_at && spine_row < rows ? spine_row : -1;
      const uint8_t v_before = on_spine >= 0 ? vv[on_spine] : 0;
      // Lane k of a chunk meets column j = e - k, whose base is br[W + n - j].
      const uint8_t* bre = br + W + n - e;
      auto chunk = [&](int32_t k0, V up) {
        const V left = O::load(vv + k0);
        const V s = O::pair_s4(O::load(ak + k0), O::loadu(bre + k0));
        const V z = O::max(O::max(s, up), left);
        O::store(vv + k0, O::sub(z, up));
        O::store(uu + k0, O::sub(z, left));
      };
      if constexpr (sizeof(V) >= 64) {
        // Lowest chunk first, the u each chunk held before this diagonal kept
        // in a register for the chunk above (under the lowest chunk only the
        // top lane of `below` counts): every vector access to uu is then at
        // the address and size of the store that wrote it, where a load one
        // byte below would cross a cache line on every chunk and, in a strip
        // of few chunks, span two stores still in flight, which the core
        // cannot forward.
        V below = O::set1(uu[first * W - 1]);
        for (int32_t k0 = first * W, k_end = past * W; k0 < k_end; k0 += W) {
          const V here = O::load(uu + k0);
          chunk(k0, O::shift_in(here, below));
          below = here;
        }
      } else {
        // Narrower vectors read u one row down with an unaligned load, which
        // measured no slower than the shift (two cross-lane operations in
        // AVX2) and faster in SSE4.1; upper chunks first, as the chunk under
        // a chunk rewrites the byte it reads.
        for (int32_t k0 = (past - 1) * W, k_end = first * W; k0 >= k_end; k0 -= W)
          chunk(k0, O::loadu(uu + k0 - 1));
      }
      if constexpr (overlap) {
        const int64_t k = int64_t{e} - n;  // the lane at column n
        if (k >= 0 && k < rows) {
          column_h += int64_t{vv[k]} - gap_cost;
          best = hi64(best, column_h);
        }
        if (last && e - (rows - 1) >= 1 && e - (rows - 1) <= n) {  // the last row at column e - (rows - 1)
          row_h += int64_t{uu[rows - 1]} - gap_cost;
          best = hi64(best, row_h);
        }
      } else if (on_spine >= 0) {
        zsum += int64_t{uu[on_spine]} + v_before;
        ++spine_row;
        spine_at += 2;
      }
      if (!last && past == chunks) {
        const int32_t j = e - (rows - 1);
        if (j >= 1 && j <= n) top[j] = uu[rows - 1];
      }
    }
  }
  if constexpr (overlap) return clamp32(best);
  return clamp32(zsum - 4 * int64_t{m} - int64_t{gap_cost} * (int64_t{n} - m));
}

template <class O>
int32_t pair_by_rule(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff, bool band,
                     end_rule ends) {
  return ends == end_rule::free ? pair_impl<O, end_rule::free>(a, m, b, n, cutoff, band)
                                : pair_impl<O, end_rule::global>(a, m, b, n, cutoff, band);
}

}  // namespace
}  // namespace kestravin::kernels
