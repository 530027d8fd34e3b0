// Batch kernel: one target per lane, the query broadcast, one grid row per
// query base. The row of u (one vector per target position) lives in memory
// and is swept R query rows at a time; the R rows' v values ride in
// registers, so each sweep reads and writes the row once and has R
// independent two-operation chains per column. The lanes never interact, and
// a lane's columns past its length only ever see no_code, so each lane's
// score is read off the last row at its own length:
//   H(m, n_l) = H(m, 0) + sum_{j <= n_l} (u(m, j) - 2).
#pragma once

#include "compare/kernels/common.h"

namespace kestravin::kernels {
namespace {

// Lane l's cut-off: the batch's, or the lane's own when the batch carries
// them and it is higher (doc/kernels.md, "The filters as a cut-off").
inline int32_t lane_cutoff(const batch& b, int32_t cutoff, int32_t l) {
  return b.cutoffs && prunes(cutoff) ? hi32(cutoff, b.cutoffs[l]) : cutoff;
}

// Per lane l, the sum of u over the first limit[l] columns, in 64 bits.
// Bytes are summed 42 columns at a time (42 * 6 < 256), masked by a per-lane
// countdown that saturates at zero.
template <class O>
void lane_sums(const typename O::V* u, const int32_t* limit, int64_t* sum) {
  using V = typename O::V;
  constexpr int32_t W = O::W;
  alignas(64) uint8_t bytes[W];
  int32_t most = 0;
  for (int32_t l = 0; l < W; ++l) {
    sum[l] = 0;
    most = hi32(most, limit[l]);
  }
  for (int32_t start = 0; start < most; start += 252) {
    for (int32_t l = 0; l < W; ++l)
      bytes[l] = static_cast<uint8_t>(hi32(0, lo32(252, limit[l] - start)));
    V left = O::load(bytes);
    const int32_t end = lo32(most, start + 252);
    for (int32_t j0 = start; j0 < end; j0 += 42) {
      V acc = O::zero();
      const int32_t j1 = lo32(end, j0 + 42);
      for (int32_t j = j0; j < j1; ++j) {
        acc = O::add(acc, O::keep_nonzero(left, u[j]));
        left = O::dec_sat(left);
      }
      O::store(bytes, acc);
      for (int32_t l = 0; l < W; ++l) sum[l] += bytes[l];
    }
  }
}

// R query rows over columns [x0, x1) (0-based: u[x] is column x + 1). With
// Profile, the score vectors come from a per-batch profile (one vector per
// query code and target position, built once and read by every row);
// otherwise from a lookup of the target codes per cell. O::profile_bytes caps
// the profile: with a byte shuffle at hand the lookup costs about what the
// profile saves once the profile no longer stays near the core; without one,
// the profile pays at any size that fits. Every row enters at x0 with v = 0:
// at column 0 that is the left border, further in the edge of the band
// (batch_sweep). Memory: u[j] is read once and written once a sweep, at the
// same address and width; the profile and the target codes were written
// before the first sweep. So no load waits on a store it cannot be forwarded
// from, at any vector width.
// The columns where lanes end, for the overlap's last column: at stop k
// (0-based column at[k], the last of the lanes whose byte of mask[k] is
// 0xFF), each row's v there is kept, once a row for each lane (a lane has
// one last column), so the bytes of last[r] are v(row r, n_l) for every
// lane that ends in the swept columns.
template <class O>
struct lane_stops {
  const int32_t* at = nullptr;
  const typename O::V* mask = nullptr;
  int32_t count = 0;
  typename O::V* last = nullptr;  // one vector a row of the sweep
};

template <class O, int R, bool Profile, end_rule E>
inline void sweep_rows(typename O::V* __restrict u, int32_t x0, int32_t x1, int32_t n,
                       const uint8_t* __restrict codes, size_t stride, const typename O::V* __restrict profile,
                       const typename O::V* tables, const uint8_t* q, const lane_stops<O>& stops) {
  using V = typename O::V;
  V v[R], t[R];
  const V* p[R];
  for (int r = 0; r < R; ++r) {
    const uint8_t c = q[r] < 4 ? q[r] : 4;
    // v(i, 0) = H(i, 0) - H(i-1, 0) + 2: 0 on the global left border, which
    // falls by 2 a row, 2 on the overlap's, which stays at 0.
    v[r] = E == end_rule::free ? O::set1(2) : O::zero();
    t[r] = tables[c];
    p[r] = profile + static_cast<size_t>(c) * static_cast<size_t>(n);
  }
  auto column = [&](int32_t j) {
    V up = O::load(u + j);
    V codes_j = Profile ? O::zero() : O::loadu(codes + static_cast<size_t>(j) * stride);
    for (int r = 0; r < R; ++r) {
      const V s = Profile ? O::load(p[r] + j) : O::lookup(t[r], codes_j);
      // The u from above enters last: the chain down a column is then two
      // operations a row, and the core finds the next column's work sooner.
      const V z = O::max(O::max(s, v[r]), up);
      const V u_new = O::sub(z, v[r]);
      v[r] = O::sub(z, up);
      up = O::opaque(u_new);
    }
    O::store(u + j, up);
  };
  if constexpr (E == end_rule::global) {
    for (int32_t j = x0; j < x1; ++j) column(j);
  } else {
    // The plain loop between the columns where lanes end; at those, the
    // rows' v is kept for the lanes ending there.
    for (int r = 0; r < R; ++r) stops.last[r] = O::zero();
    int32_t j = x0;
    for (int32_t k = 0; k < stops.count; ++k) {
      const int32_t at = stops.at[k];
      if (at < j) continue;
      if (at >= x1) break;
      for (; j < at; ++j) column(j);
      column(j++);
      for (int r = 0; r < R; ++r) stops.last[r] = O::add(stops.last[r], O::bit_and(stops.mask[k], v[r]));
    }
    for (; j < x1; ++j) column(j);
  }
}

template <class O, bool Profile, end_rule E>
inline void sweep_some(typename O::V* u, int32_t x0, int32_t x1, int32_t n, const uint8_t* codes,
                       size_t stride, const typename O::V* profile, const typename O::V* tables,
                       const uint8_t* q, int32_t rows, const lane_stops<O>& stops) {
  if (rows == O::R)
    sweep_rows<O, O::R, Profile, E>(u, x0, x1, n, codes, stride, profile, tables, q, stops);
  else if (rows == 4)
    sweep_rows<O, 4, Profile, E>(u, x0, x1, n, codes, stride, profile, tables, q, stops);
  else if (rows == 2)
    sweep_rows<O, 2, Profile, E>(u, x0, x1, n, codes, stride, profile, tables, q, stops);
  else
    sweep_rows<O, 1, Profile, E>(u, x0, x1, n, codes, stride, profile, tables, q, stops);
}

inline int32_t sweep_height(int32_t left, int32_t most) {
  if (left >= most) return most;
  if (left >= 4) return 4;
  if (left >= 2) return 2;
  return 1;
}

// The band, why sweeping only it is exact, and how scores are read off a
// banded row: doc/kernels.md, "The batch kernel's band".

// Early abandon, exact. Every path to (m, n_l) crosses row i at some (i, j),
// so score <= B(i) = max_j H(i, j) + best_possible(m - i, n_l - j). With
// P_j = sum_{j' <= j} u(i, j'), H(i, j) = P_j - 2i - 2j, and best_possible(a, b)
// = min(4a - 2b, 4b - 2a), the bracket is P_j + min(4m - 6i - 2n_l,
// 4n_l - 2m - 6j). The first term wins up to j* = n_l - (m - i), where P_j
// (u >= 0) is non-decreasing; past it P_j - 6j (u <= 6) is non-increasing.
// So the maximum sits at j = clamp(j*, 0, n_l) and one prefix sum per lane
// gives B(i) exactly. When B(i) < cutoff for every used lane, no lane can
// reach the cut-off and the whole batch may stop. With the band, a lane that
// reaches T has its best path in the band, where H~ = H along it, so the same
// bound over H~ and j >= x0 (clamp(j*, x0, n_l), the same monotony) still
// holds for every lane that matters.
//
// B falls by at most 3 a row: from the cell (i, j) that attains B(i), the
// diagonal step to (i+1, j+1) loses at most 3 (a pair scores >= -1 where the
// bound allowed +2), and at j = n_l the step down loses nothing (the gap was
// already charged). So after a check that found B, no check can succeed for
// another (B - cutoff) / 3 rows; spacing the checks by that keeps them rare
// while the cut-off is far below the bound, and costs nothing in exactness,
// as any row gives a valid bound. Near the bound the floor below decides:
// a check (the lane sums and each lane's bound) costs about two rows'
// sweep, and a batch that one check would abandon is rare, so checks closer
// than every 64 rows cost more than the rows they save (doc/performance.md).
constexpr int32_t kMinCheckSpacing = 64;

// `slack`: the largest B(i) - cutoff over the lanes (each lane's own
// cut-off when the batch has them), the rows before any could fall below.
inline int32_t next_check_row(int32_t i, int64_t slack) {
  int64_t rows = hi64(kMinCheckSpacing, slack / 3 + 1);
  rows = (rows + 7) / 8 * 8;  // whole sweeps
  return static_cast<int32_t>(lo64(INT32_MAX, i + rows));
}

// Per lane, the sum of u over columns as they leave the band, 42 at a time
// in bytes (42 * 6 < 256).
template <class O>
struct dropped_sums {
  using V = typename O::V;
  V acc = O::zero();
  int32_t count = 0;
  alignas(64) int64_t sum[O::W] = {};
  void add(const V* u, int32_t from, int32_t to) {
    for (int32_t x = from; x < to; ++x) {
      acc = O::add(acc, O::load(u + x));
      if (++count == 42) flush();
    }
  }
  void flush() {
    alignas(64) uint8_t bytes[O::W];
    O::store(bytes, acc);
    for (int32_t l = 0; l < O::W; ++l) sum[l] += bytes[l];
    acc = O::zero();
    count = 0;
  }
};

// One batch's working memory: the row of u (each byte set to `top`, the
// top border's u), the score tables and, when it stays near the core, the
// profile of the n columns.
template <class O>
struct sweep_memory {
  using V = typename O::V;
  V* u;
  V* profile;
  V tables[5];
  bool use_profile;
  sweep_memory(const uint8_t* query, int32_t m, const batch& b, int32_t n, uint8_t top) {
    constexpr int32_t W = O::W;
    const size_t stride = static_cast<size_t>(b.width);
    const size_t row_bytes = static_cast<size_t>(n) * W;
    use_profile = 5 * row_bytes <= O::profile_bytes;
    uint8_t* mem = tls_scratch.get(round64(row_bytes) + (use_profile ? 5 * row_bytes : 0));
    u = reinterpret_cast<V*>(mem);
    profile = reinterpret_cast<V*>(mem + round64(row_bytes));
    std::memset(u, top, row_bytes);
    for (int c = 0; c < 5; ++c) tables[c] = O::table(kScore4[c]);
    if (use_profile) {
      // Only the codes the query has; most queries have no byte without one.
      bool present[5] = {false, false, false, false, false};
      for (int32_t i = 0; i < m; ++i) present[query[i] < 4 ? query[i] : 4] = true;
      for (int32_t j = 0; j < n; ++j) {
        const V t = O::loadu(b.codes + static_cast<size_t>(j) * stride);
        for (int c = 0; c < 5; ++c)
          if (present[c]) O::store(profile + static_cast<size_t>(c) * n + j, O::lookup(tables[c], t));
      }
    }
  }
};

// The first W lanes of b, whose positions lie b.width bytes apart (b.width
// is W or a multiple of it, when a wider kernel hands this one part of its
// batch).
template <class O>
void batch_sweep(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out) {
  using V = typename O::V;
  constexpr int32_t W = O::W;
  const size_t stride = static_cast<size_t>(b.width);
  const int32_t used = lo32(b.used, W);
  m = hi32(m, 0);
  // Lanes the pair bound rules out are dead: they report INT32_MIN and take
  // no columns, so a long line in a batch of short ones costs nothing.
  // Each lane's cut-off: the batch's, or its own (doc/kernels.md, "The
  // filters as a cut-off": the band, the bound and the abandon below hold
  // lane by lane, each against its own).
  int32_t len[W], cut[W];
  bool live[W];
  int32_t n = 0;
  int64_t best = INT64_MIN, slack = INT64_MIN;
  for (int32_t l = 0; l < W; ++l) {
    len[l] = l < used ? hi32(0, b.lengths[l]) : 0;
    cut[l] = l < used ? lane_cutoff(b, cutoff, l) : cutoff;
    live[l] = l < used && can_reach(m, len[l], cut[l]);
    if (!live[l]) continue;
    n = hi32(n, len[l]);
    best = hi64(best, best_possible(m, len[l]));
    slack = hi64(slack, best_possible(m, len[l]) - cut[l]);
  }
  for (int32_t l = 0; l < used; ++l)
    if (!live[l]) out[l] = INT32_MIN;
  if (best == INT64_MIN) return;
  if (m == 0 || n == 0) {
    for (int32_t l = 0; l < used; ++l)
      if (live[l]) out[l] = clamp32(-int64_t{gap_cost} * (int64_t{m} + len[l]));
    return;
  }
  int32_t check_at = prunes(cutoff) ? next_check_row(0, slack) : INT32_MAX;

  // The diagonals swept, [dlo, dhi]; all of them without the band.
  int64_t dlo = -int64_t{m}, dhi = n;
  if (prunes(cutoff) && b.band) {
    dlo = 0;
    dhi = 0;
    for (int32_t l = 0; l < used; ++l) {
      if (!live[l]) continue;
      const int64_t delta = int64_t{len[l]} - m, e = band_reach(m, len[l], cut[l]);
      dlo = lo64(dlo, lo64(0, delta) - e);
      dhi = hi64(dhi, hi64(0, delta) + e);
    }
    dlo = hi64(dlo, -int64_t{m});
    dhi = lo64(dhi, n);
  }

  // u(0, j) = 0: the top border falls by 2 a column. Past the band's right
  // end it stays 0 until the band gets there (see above).
  sweep_memory<O> mem(query, m, b, n, 0);
  V* u = mem.u;
  const V* profile = mem.profile;
  const V* tables = mem.tables;
  const bool use_profile = mem.use_profile;
  const lane_stops<O> no_stops;

  dropped_sums<O> dropped;
  alignas(64) int32_t limit[W];
  alignas(64) int64_t sum[W];
  int32_t i = 0, x0 = 0;
  while (i < m) {
    const int32_t rows = sweep_height(lo32(m, check_at) - i, O::R);
    // Rows i+1 .. i+rows take columns i+1+dlo .. i+rows+dhi (1-based).
    const int32_t from = static_cast<int32_t>(hi64(0, i + dlo));
    const int32_t to = static_cast<int32_t>(lo64(n, int64_t{i} + rows + dhi));
    if (from > x0) {
      dropped.add(u, x0, from);
      x0 = from;
    }
    if (use_profile)
      sweep_some<O, true, end_rule::global>(u, x0, to, n, b.codes, stride, profile, tables, query + i, rows, no_stops);
    else
      sweep_some<O, false, end_rule::global>(u, x0, to, n, b.codes, stride, profile, tables, query + i, rows, no_stops);
    i += rows;
    if (i >= check_at && i < m) {
      dropped.flush();
      for (int32_t l = 0; l < W; ++l)
        limit[l] = live[l] ? hi32(x0, lo32(len[l], len[l] - (m - i))) - x0 : 0;
      lane_sums<O>(u + x0, limit, sum);
      slack = INT64_MIN;
      for (int32_t l = 0; l < used; ++l) {
        if (!live[l]) continue;
        const int64_t column = int64_t{x0} + limit[l];
        const int64_t h = dropped.sum[l] + sum[l] - int64_t{gap_cost} * (int64_t{i} + column);
        slack = hi64(slack, h + best_possible(m - i, len[l] - column) - cut[l]);
      }
      if (slack < 0) {
        for (int32_t l = 0; l < used; ++l) out[l] = INT32_MIN;
        return;
      }
      check_at = next_check_row(i, slack);
    }
  }

  dropped.flush();
  for (int32_t l = 0; l < W; ++l) limit[l] = live[l] ? hi32(0, len[l] - x0) : 0;
  lane_sums<O>(u + x0, limit, sum);
  for (int32_t l = 0; l < used; ++l) {
    if (!live[l]) continue;
    // A live lane ends inside the band (dlo <= n_l - m); the test only
    // guards the arithmetic.
    out[l] = len[l] < x0 ? INT32_MIN
                         : clamp32(dropped.sum[l] + sum[l] - int64_t{gap_cost} * (int64_t{m} + len[l]));
  }
}

// The overlap (end_rule::free), on the same sweep. The borders are 0, so
// u(0, j) = 2 and every row enters column 1 with v = 2; the score is the
// best of the last row, H(m, j) = sum_{x < j} (u(m, x) - 2), and of lane l's
// last column, H(i, n_l) = sum_{r <= i} (v(r, n_l) - 2), whose v is kept
// as the sweep passes column n_l (lane_stops). u and v stay in [0, 6], so
// the bytes are exact as in the global sweep. Every diagonal is swept (no
// band), and the early abandon bounds each lane by the best of its last
// column so far and max_j H(i, j) + best_overlap(m - i, n_l - j): the proofs
// are in doc/kernels.md, "The overlap".
template <class O>
struct overlap_lanes {
  static constexpr int32_t W = O::W;
  alignas(64) int32_t len[W];
  alignas(64) int64_t column_sum[W];   // H(i, n_l), the last column at the row swept last
  alignas(64) int64_t column_best[W];  // its best so far, H(0, n_l) = 0 included
  alignas(64) int64_t row_best[W];

  // Adds `rows` rows' v at the lanes' last columns.
  void add_rows(const typename O::V* last, int32_t rows) {
    alignas(64) uint8_t bytes[W];
    for (int32_t r = 0; r < rows; ++r) {
      O::store(bytes, last[r]);
      for (int32_t l = 0; l < W; ++l) {
        // A lane of length 0 has its last column on the border, at 0.
        column_sum[l] += len[l] > 0 ? int64_t{bytes[l]} - gap_cost : 0;
        column_best[l] = hi64(column_best[l], column_sum[l]);
      }
    }
  }
  // row_best[l] = max over 0 <= j <= n_l of H(i, j) + best_overlap(c, n_l - j),
  // from the row's u; H(i, 0) = 0.
  void scan_row(const typename O::V* u, int32_t most, int64_t c) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(u);
    alignas(64) int64_t h[W];
    for (int32_t l = 0; l < W; ++l) {
      h[l] = 0;
      row_best[l] = best_overlap(c, len[l]);
    }
    for (int32_t x = 0; x < most; ++x) {
      const uint8_t* ux = bytes + static_cast<size_t>(x) * W;
      for (int32_t l = 0; l < W; ++l) {
        h[l] += int64_t{ux[l]} - gap_cost;
        const int64_t rest = int64_t{len[l]} - (x + 1);
        if (rest >= 0) row_best[l] = hi64(row_best[l], h[l] + best_overlap(c, rest));
      }
    }
  }
};

template <class O>
void overlap_sweep(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out) {
  using V = typename O::V;
  constexpr int32_t W = O::W;
  const size_t stride = static_cast<size_t>(b.width);
  const int32_t used = lo32(b.used, W);
  m = hi32(m, 0);
  overlap_lanes<O> lanes;
  bool live[W];
  int32_t n = 0, cut[W];  // each lane's cut-off, the batch's or its own, as in batch_sweep
  int64_t best = INT64_MIN, slack = INT64_MIN;
  for (int32_t l = 0; l < W; ++l) {
    lanes.len[l] = l < used ? hi32(0, b.lengths[l]) : 0;
    cut[l] = l < used ? lane_cutoff(b, cutoff, l) : cutoff;
    live[l] = l < used && can_reach(m, lanes.len[l], cut[l], end_rule::free);
    lanes.column_sum[l] = 0;
    lanes.column_best[l] = 0;
    if (!live[l]) {
      lanes.len[l] = 0;  // dead lanes take no columns
      continue;
    }
    n = hi32(n, lanes.len[l]);
    best = hi64(best, best_overlap(m, lanes.len[l]));
    slack = hi64(slack, best_overlap(m, lanes.len[l]) - cut[l]);
  }
  for (int32_t l = 0; l < used; ++l)
    if (!live[l]) out[l] = INT32_MIN;
  if (best == INT64_MIN) return;
  if (m == 0 || n == 0) {  // nothing can be aligned: the empty alignment's 0
    for (int32_t l = 0; l < used; ++l)
      if (live[l]) out[l] = 0;
    return;
  }
  int32_t check_at = prunes(cutoff) ? next_check_row(0, slack) : INT32_MAX;

  // The lanes' last columns, in order, each with the mask of the lanes
  // ending there.
  alignas(64) uint8_t mask_bytes[W][W];
  alignas(64) V masks[W];
  int32_t at[W];
  int32_t stop_count = 0;
  {
    int32_t order[W], live_count = 0;
    for (int32_t l = 0; l < W; ++l)
      if (live[l] && lanes.len[l] > 0) order[live_count++] = l;
    for (int32_t a = 1; a < live_count; ++a)  // lanes come nearly sorted by length
      for (int32_t k = a; k > 0 && lanes.len[order[k - 1]] > lanes.len[order[k]]; --k) {
        const int32_t t = order[k];
        order[k] = order[k - 1];
        order[k - 1] = t;
      }
    for (int32_t k = 0; k < live_count; ++k) {
      const int32_t x = lanes.len[order[k]] - 1;
      if (stop_count == 0 || at[stop_count - 1] != x) {
        std::memset(mask_bytes[stop_count], 0, W);
        at[stop_count++] = x;
      }
      mask_bytes[stop_count - 1][order[k]] = 0xFF;
    }
    for (int32_t k = 0; k < stop_count; ++k) masks[k] = O::load(mask_bytes[k]);
  }
  V last[O::R];
  const lane_stops<O> stops{at, masks, stop_count, last};

  sweep_memory<O> mem(query, m, b, n, 2);  // u(0, j) = 2: the top border stays at 0
  int32_t i = 0;
  while (i < m) {
    const int32_t rows = sweep_height(lo32(m, check_at) - i, O::R);
    if (mem.use_profile)
      sweep_some<O, true, end_rule::free>(mem.u, 0, n, n, b.codes, stride, mem.profile, mem.tables, query + i, rows,
                                          stops);
    else
      sweep_some<O, false, end_rule::free>(mem.u, 0, n, n, b.codes, stride, mem.profile, mem.tables, query + i, rows,
                                           stops);
    lanes.add_rows(last, rows);
    i += rows;
    if (i >= check_at && i < m) {
      lanes.scan_row(mem.u, n, m - i);
      // Each lane against its own cut-off: the batch stops when none can
      // reach its own.
      slack = INT64_MIN;
      for (int32_t l = 0; l < used; ++l)
        if (live[l]) slack = hi64(slack, hi64(lanes.column_best[l], lanes.row_best[l]) - cut[l]);
      if (slack < 0) {
        for (int32_t l = 0; l < used; ++l) out[l] = INT32_MIN;
        return;
      }
      check_at = next_check_row(i, slack);
    }
  }
  lanes.scan_row(mem.u, n, 0);  // the last row: best_overlap(0, .) = 0
  for (int32_t l = 0; l < used; ++l)
    if (live[l]) out[l] = clamp32(hi64(lanes.column_best[l], lanes.row_best[l]));
}

template <class O>
void sweep_by_rule(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out) {
  if (b.ends == end_rule::free)
    overlap_sweep<O>(query, m, b, cutoff, out);
  else
    batch_sweep<O>(query, m, b, cutoff, out);
}

// The lane width, batch by batch. A batch costs its longest live lane on
// every lane, so when its live lanes leave half of the vector idle, or the
// halves differ enough in length, the half-width kernel on each half that has
// live lanes costs less: (longest in the low half + longest in the high half)
// times the half's cost in percent (the measured b.half_cost, else
// O::half_cost), against the longest of all. Lanes sit in order
// of length, so the low half is the short one. A half is a batch of its own
// with the same positions b.width apart, and gets the same contract.
template <class O>
void batch_lanes(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out) {
  using H = typename O::half;
  constexpr int32_t W = O::W;
  if constexpr (H::W < W) {
    static_assert(2 * H::W == W, "a half is half");
    const int32_t used = lo32(b.used, W), rows = hi32(m, 0);
    int64_t longest[2] = {-1, -1};  // -1: no live lane in that half
    for (int32_t l = 0; l < used; ++l) {
      const int32_t n = hi32(0, b.lengths[l]);
      if (can_reach(rows, n, lane_cutoff(b, cutoff, l), b.ends)) longest[l / H::W] = hi64(longest[l / H::W], n);
    }
    const int64_t full = hi64(longest[0], longest[1]);
    const int64_t halves = hi64(0, longest[0]) + hi64(0, longest[1]);
    const int64_t cost = b.half_cost > 0 ? b.half_cost : O::half_cost;
    if (full > 0 && halves * cost <= full * 100) {
      for (int32_t h = 0; h < 2; ++h) {
        const int32_t first = h * H::W;
        if (first >= used) break;
        batch part = b;  // a half without live lanes reports them ruled out at once
        part.used = lo32(used - first, H::W);
        part.codes = b.codes + first;
        part.lengths = b.lengths + first;
        if (b.cutoffs) part.cutoffs = b.cutoffs + first;
        part.half_cost = 0;
        batch_lanes<H>(query, m, part, cutoff, out + first);
      }
      return;
    }
  }
  sweep_by_rule<O>(query, m, b, cutoff, out);
}

template <class O>
void batch_impl(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out) {
  if (b.used <= 0) return;
  if (b.width != O::W) {
    scalar_batch(query, m, b, cutoff, out);
    return;
  }
  batch_lanes<O>(query, m, b, cutoff, out);
}

}  // namespace
}  // namespace kestravin::kernels
