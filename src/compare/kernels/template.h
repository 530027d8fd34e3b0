// The vector kernels, written once over a handful of vector operations and
// instantiated by each kernels/<isa>.cpp with its own instruction set.
//
// Every name here has internal linkage, and no standard-library template is
// used: the including files are built with different target flags, and the
// linker is free to keep any one out-of-line copy of an inline function, so a
// shared copy compiled for AVX-512 could end up running on a CPU without it.
//
// Both kernels work on score differences rather than scores (Suzuki and
// Kasahara). With H the grid, gap 2 and pair score s in {-1, 1, 2}:
//   u(i, j) = H(i, j) - H(i, j-1) + 2,  v(i, j) = H(i, j) - H(i-1, j) + 2,
// both in [0, 6] (a cell is at least its neighbour minus a gap, and at most
// the diagonal plus 2 while the neighbour is at least the diagonal minus 2).
// From u_up = u(i-1, j) and v_left = v(i, j-1):
//   z = max(s + 4, u_up, v_left) = H(i, j) - H(i-1, j-1) + 4,
//   v(i, j) = z - u_up,  u(i, j) = z - v_left,
// so 8-bit lanes are exact at any length, and a score is recovered by
// summing differences along a border of the grid in wide integers.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <pthread.h>

#include "abi.h"
#include "kernels.h"

namespace kestravin::kernels {
namespace {

constexpr int32_t kGap = 2;

inline int64_t lo64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t hi64(int64_t a, int64_t b) { return a < b ? b : a; }
inline int32_t lo32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t hi32(int32_t a, int32_t b) { return a < b ? b : a; }
inline int32_t clamp32(int64_t x) {
  return static_cast<int32_t>(hi64(INT32_MIN, lo64(INT32_MAX, x)));
}

// s + 4 for query code q (row) and target code t (column, no_code = 4);
// a byte without a code scores -1 against everything, itself included.
constexpr uint8_t kScore4[5][16] = {
    {6, 3, 5, 3, 3}, {3, 6, 3, 5, 3}, {5, 3, 6, 3, 3}, {3, 5, 3, 6, 3}, {3, 3, 3, 3, 3},
};

// The pair kernel scores a cell from one operation on the two codes. With a
// byte shuffle at hand (SSE4.1, AVX2, AVX-512), the codes are chosen so that
// a ^ b indexes s + 4 in a 16-byte table: 0 equal, 2 a transition (A^G, C^T),
// 1 or 3 a transversion, 4..12 when a side has no code (no_code is 4 on the
// query's side and 8 on the target's, so two bytes without a code still
// score -1). An ISA's ops derive from this and look the table up.
struct shuffle_pair_codes {
  static constexpr uint8_t pair_a[5] = {0, 1, 2, 3, 4};
  static constexpr uint8_t pair_b[5] = {0, 1, 2, 3, 8};
  static constexpr uint8_t s4_by_xor[16] = {6, 3, 5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
};

// One growing, 64-byte aligned buffer per thread and per kernel file: a call
// costs no allocation once the thread has seen its largest problem. The
// thread-local part is plain data: a thread_local with a destructor makes
// the C library allocate on first use to register it, and abort if that
// fails. A pthread key (whose first slots need no allocation) frees the
// buffer when the thread ends.
pthread_key_t scratch_key;
bool scratch_key_made = false;  // without a key a finished thread's buffer leaks
pthread_once_t scratch_once = PTHREAD_ONCE_INIT;
void free_scratch(void* p) { std::free(p); }
void make_scratch_key() { scratch_key_made = pthread_key_create(&scratch_key, free_scratch) == 0; }

struct scratch_buffer {
  void* data;
  size_t capacity;
  uint8_t* get(size_t bytes) {
    if (bytes > capacity) {
      pthread_once(&scratch_once, make_scratch_key);
      std::free(data);
      data = nullptr;
      capacity = 0;
      if (scratch_key_made) pthread_setspecific(scratch_key, nullptr);
      size_t want = (bytes + 63) / 64 * 64;
      void* p = std::aligned_alloc(64, want);
      if (!p) throw std::bad_alloc();
      data = p;
      capacity = want;
      if (scratch_key_made) pthread_setspecific(scratch_key, p);
    }
    return static_cast<uint8_t*>(data);
  }
};
thread_local scratch_buffer tls_scratch{nullptr, 0};

inline size_t round64(size_t x) { return (x + 63) / 64 * 64; }

// ---------------------------------------------------------------------------
// Batch kernel: one target per lane, the query broadcast, one grid row per
// query base. The row of u (one vector per target position) lives in memory
// and is swept R query rows at a time; the R rows' v values ride in
// registers, so each sweep reads and writes the row once and has R
// independent two-operation chains per column. The lanes never interact, and
// a lane's columns past its length only ever see no_code, so each lane's
// score is read off the last row at its own length:
//   H(m, n_l) = H(m, 0) + sum_{j <= n_l} (u(m, j) - 2).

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
template <class O, int R, bool Profile>
inline void sweep_rows(typename O::V* __restrict u, int32_t x0, int32_t x1, int32_t n,
                       const uint8_t* __restrict codes, size_t stride, const typename O::V* __restrict profile,
                       const typename O::V* tables, const uint8_t* q) {
  using V = typename O::V;
  V v[R], t[R];
  const V* p[R];
  for (int r = 0; r < R; ++r) {
    const uint8_t c = q[r] < 4 ? q[r] : 4;
    v[r] = O::zero();
    t[r] = tables[c];
    p[r] = profile + static_cast<size_t>(c) * static_cast<size_t>(n);
  }
  for (int32_t j = x0; j < x1; ++j) {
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
  }
}

template <class O, bool Profile>
inline void sweep_some(typename O::V* u, int32_t x0, int32_t x1, int32_t n, const uint8_t* codes,
                       size_t stride, const typename O::V* profile, const typename O::V* tables,
                       const uint8_t* q, int32_t rows) {
  if (rows == O::R)
    sweep_rows<O, O::R, Profile>(u, x0, x1, n, codes, stride, profile, tables, q);
  else if (rows == 4)
    sweep_rows<O, 4, Profile>(u, x0, x1, n, codes, stride, profile, tables, q);
  else if (rows == 2)
    sweep_rows<O, 2, Profile>(u, x0, x1, n, codes, stride, profile, tables, q);
  else
    sweep_rows<O, 1, Profile>(u, x0, x1, n, codes, stride, profile, tables, q);
}

inline int32_t sweep_height(int32_t left, int32_t most) {
  if (left >= most) return most;
  if (left >= 4) return 4;
  if (left >= 2) return 2;
  return 1;
}

// The band. A path to (m, n) with k pairs and g bases against gaps has
// 2k + g = m + n and scores at most 2k - 2g = m + n - 3g, so a pair scoring
// at least the cut-off T has g <= G = floor((m + n - T) / 3). Each gap moves
// the path one diagonal over (d = j - i), it starts at d = 0 and ends at
// d = n - m, so a cell on diagonal d lies on such a path only if
// |d| + |n - m - d| <= G: d in [min(0, n - m) - e, max(0, n - m) + e] with
// e = (G - |n - m|) / 2. (G < |n - m| is the pair bound itself: no cell.)
// A batch sweeps the union of its live lanes' bands (all hold d = 0, so the
// union is one interval [dlo, dhi]), each row i over columns i + dlo ..
// i + dhi, clipped to the grid; a group of rows swept together takes the
// union of its rows' columns. The columns a row starts and ends at never
// move left from one row to the next.
//
// Why that is exact. Call H~ what the sweep computes: the recurrence on the
// swept cells, where an unswept neighbour stands for some value that is never
// above the true one. Left of a row's first column the row enters with
// v = 0, which makes that left neighbour "the cell above it minus a gap";
// the cell above is swept or again such a stand-in, and the grid gives
// H(i, j) >= H(i-1, j) - 2, so the stand-in is at most the true value. Right
// of the columns swept so far, u still holds the 0 it started with (no row
// has swept there: the right end never moves left), which makes each such
// cell of the row above "its left neighbour minus a gap", again at most the
// true value. The recurrence never raises its result when an input falls, so
// by induction every swept cell has H~ <= H, and every u and v stays in
// [0, 6] as in the full grid. On the other side, every path inside the swept
// cells is computed with its own score or better, so H~(m, n_l) is at least
// the best path inside lane l's band. A lane whose exact score s >= T has its
// best path inside its band (above), so H~ = s; a lane below T gets H~ <= s
// < T. Dead lanes (bound below T, no band) are not swept for and report
// INT32_MIN; they never widen the columns swept.
//
// Reading scores off a banded row: the columns left of the band are never
// touched again, and their u still belongs to the row that last swept them.
// Per lane, `dropped` sums u over the columns that have left the band, the
// row they last held; then with x0 the first swept column (0-based; u[x] is
// column x + 1), the value of the cell left of it on the current row i is
// dropped - 2 x0 - 2 i, and H~(i, c) for c >= x0 adds sum_{x0 <= x < c} (u[x]
// - 2). (Every row of a group enters at x0 with v = 0: the cell left of x0
// falls by 2 a row, the -2i.) With the band off, x0 stays 0 and this is the
// left border plus the row's prefix sum.

// The band's e: how far the band of a pair of lengths m and n, live at the
// cut-off, reaches past the diagonals 0 and n - m (>= 0 by the pair bound).
inline int64_t band_reach(int64_t m, int64_t n, int32_t cutoff) {
  const int64_t wide = n > m ? n - m : m - n;
  return ((m + n - cutoff) / 3 - wide) / 2;
}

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
// as any row gives a valid bound.
constexpr int32_t kMinCheckSpacing = 32;


inline int32_t next_check_row(int32_t i, int64_t best, int32_t cutoff) {
  int64_t rows = hi64(kMinCheckSpacing, (best - cutoff) / 3 + 1);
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

// The first W lanes of b, whose positions lie b.width bytes apart (b.width
// is W or a multiple of it, when a wider kernel hands this one part of its
// batch).
template <class O>
void batch_sweep(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out) {
  using V = typename O::V;
  constexpr int32_t W = O::W;
  const size_t stride = static_cast<size_t>(b.width);
  const int32_t used = lo32(b.used, W);
  const bool prune = cutoff != INT32_MIN;
  m = hi32(m, 0);
  // Lanes the pair bound rules out are dead: they report INT32_MIN and take
  // no columns, so a long line in a batch of short ones costs nothing.
  int32_t len[W];
  bool live[W];
  int32_t n = 0;
  int64_t best = INT64_MIN;
  for (int32_t l = 0; l < W; ++l) {
    len[l] = l < used ? hi32(0, b.lengths[l]) : 0;
    live[l] = l < used && (!prune || best_possible(m, len[l]) >= cutoff);
    if (!live[l]) continue;
    n = hi32(n, len[l]);
    best = hi64(best, best_possible(m, len[l]));
  }
  for (int32_t l = 0; l < used; ++l)
    if (!live[l]) out[l] = INT32_MIN;
  if (best == INT64_MIN) return;
  if (m == 0 || n == 0) {
    for (int32_t l = 0; l < used; ++l)
      if (live[l]) out[l] = clamp32(-int64_t{kGap} * (int64_t{m} + len[l]));
    return;
  }
  int32_t check_at = prune ? next_check_row(0, best, cutoff) : INT32_MAX;

  // The diagonals swept, [dlo, dhi]; all of them without the band.
  int64_t dlo = -int64_t{m}, dhi = n;
  if (prune && b.band) {
    dlo = 0;
    dhi = 0;
    for (int32_t l = 0; l < used; ++l) {
      if (!live[l]) continue;
      const int64_t delta = int64_t{len[l]} - m, e = band_reach(m, len[l], cutoff);
      dlo = lo64(dlo, lo64(0, delta) - e);
      dhi = hi64(dhi, hi64(0, delta) + e);
    }
    dlo = hi64(dlo, -int64_t{m});
    dhi = lo64(dhi, n);
  }

  const size_t row_bytes = static_cast<size_t>(n) * W;
  const bool use_profile = 5 * row_bytes <= O::profile_bytes;
  uint8_t* mem = tls_scratch.get(round64(row_bytes) + (use_profile ? 5 * row_bytes : 0));
  V* u = reinterpret_cast<V*>(mem);
  V* profile = reinterpret_cast<V*>(mem + round64(row_bytes));
  // u(0, j) = 0: the top border falls by 2 a column. Past the band's right
  // end it stays 0 until the band gets there (see above).
  std::memset(u, 0, row_bytes);

  V tables[5];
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
      sweep_some<O, true>(u, x0, to, n, b.codes, stride, profile, tables, query + i, rows);
    else
      sweep_some<O, false>(u, x0, to, n, b.codes, stride, profile, tables, query + i, rows);
    i += rows;
    if (i >= check_at && i < m) {
      dropped.flush();
      for (int32_t l = 0; l < W; ++l)
        limit[l] = live[l] ? hi32(x0, lo32(len[l], len[l] - (m - i))) - x0 : 0;
      lane_sums<O>(u + x0, limit, sum);
      best = INT64_MIN;
      for (int32_t l = 0; l < used; ++l) {
        if (!live[l]) continue;
        const int64_t column = int64_t{x0} + limit[l];
        const int64_t h = dropped.sum[l] + sum[l] - int64_t{kGap} * (int64_t{i} + column);
        best = hi64(best, h + best_possible(m - i, len[l] - column));
      }
      if (best < cutoff) {
        for (int32_t l = 0; l < used; ++l) out[l] = INT32_MIN;
        return;
      }
      check_at = next_check_row(i, best, cutoff);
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
                         : clamp32(dropped.sum[l] + sum[l] - int64_t{kGap} * (int64_t{m} + len[l]));
  }
}

// The lane width, batch by batch. A batch costs its longest live lane on
// every lane, so when its live lanes leave half of the vector idle, or the
// halves differ enough in length, the half-width kernel on each half that has
// live lanes costs less: (longest in the low half + longest in the high half)
// times O::half_cost percent, against the longest of all. Lanes sit in order
// of length, so the low half is the short one. A half is a batch of its own
// with the same positions b.width apart, and gets the same contract.
template <class O>
void batch_lanes(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out) {
  using H = typename O::half;
  constexpr int32_t W = O::W;
  if constexpr (H::W < W) {
    static_assert(2 * H::W == W, "a half is half");
    const bool prune = cutoff != INT32_MIN;
    const int32_t used = lo32(b.used, W), rows = hi32(m, 0);
    int64_t longest[2] = {-1, -1};  // -1: no live lane in that half
    for (int32_t l = 0; l < used; ++l) {
      const int32_t n = hi32(0, b.lengths[l]);
      if (!prune || best_possible(rows, n) >= cutoff) longest[l / H::W] = hi64(longest[l / H::W], n);
    }
    const int64_t full = hi64(longest[0], longest[1]);
    const int64_t halves = hi64(0, longest[0]) + hi64(0, longest[1]);
    if (full > 0 && halves * O::half_cost <= full * 100) {
      for (int32_t h = 0; h < 2; ++h) {
        const int32_t first = h * H::W;
        if (first >= used) break;
        batch part = b;  // a half without live lanes reports them ruled out at once
        part.used = lo32(used - first, H::W);
        part.codes = b.codes + first;
        part.lengths = b.lengths + first;
        batch_lanes<H>(query, m, part, cutoff, out + first);
      }
      return;
    }
  }
  batch_sweep<O>(query, m, b, cutoff, out);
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

// ---------------------------------------------------------------------------
// Pair kernel: anti-diagonals of the grid, one lane per row of a, in strips of
// kStrip rows so that the strip's state stays in the first-level cache. Along
// an anti-diagonal the cells are independent; cell (k, j) takes u from row
// k-1 and v from row k, both from the previous anti-diagonal, so in arrays
// indexed by the row the update is in place, as long as a chunk has read u
// one row below its first lane before the chunk under it rewrites it.
//
// Virtual cells. A cell that reads u = 6 from above and v = 0 from its left
// gets z = max(s + 4, 6, 0) = 6 whatever its bases, so it hands on u = 6 and
// v = 0 again. Every row's u starts at 6 and its v at 0, so the rows of a
// chunk that start before the chunk's first row has reached a column only
// produce such cells there, and the row's first real cell sees v = 0 on its
// left: "the cell above it minus a gap". Without the band a chunk starts when
// its first row reaches column 1, and this is the left border. Rows past the
// strip or past the last column only feed rows further out, never a real
// cell. So whole aligned chunks can be computed without masks.
//
// The band. With a cut-off T, only the diagonals [dlo, dhi] of the batch
// kernel's band (above: a pair reaching T has its best path there) are
// needed, n >= m after the swap. A chunk starts on the anti-diagonal where
// its first row enters the band and stops where its last row leaves it (or
// reaches column n), so each row sweeps one run of columns, with the rows of
// a chunk all starting at the column L_c of its first row: the band's left
// edge rises with the row, so L_c rises from chunk to chunk, and every cell
// of the band is swept. What the unswept neighbours stand for, as in the
// batch kernel: left of L_c a row enters with v = 0, "the cell above minus a
// gap", and the first row of a chunk has a swept cell above it at L_c - 1 in
// the chunk before (which started at L_c - W or at column 1). Right of where
// a row stops, the row below must read u = 0, "its left neighbour minus a
// gap": once the row below has read the last cell the row swept, its u is set
// to 0. The rows of a chunk all stop on one anti-diagonal, each one column
// left of the row above it, so only a chunk's last row needs that; the row a
// strip hands the next holds 0 past where it stopped, for the same reason.
// Every stand-in is at most the true value, the recurrence never rises when
// an input falls, and every path inside the swept cells is computed with its
// own score or better, so a pair at or above T gets its exact score and one
// below T stays below T.
//
// The score is read along the diagonal d = n - m, which every band holds: it
// runs from the top border's H(0, n - m) = -2 (n - m) to (m, n), and each
// step down it adds z - 4 = H(i, j) - H(i-1, j-1), where z = u(i, j) +
// v(i, j-1) is the cell's new u plus the v its row held before the step.
// Between strips only the bottom row's u is kept (linear memory).

constexpr int32_t kStrip = 4096;

// The same wavefront for a shorter sequence of at most K vectors: the whole
// anti-diagonal stays in registers, u moving one lane up per step by a
// cross-lane byte shift, so a step costs no memory round trip; that is what
// short pairs and a short sequence against a very long one are made of.
// Lane t reaches the last column at step n + t; a one-hot window picks v
// there, and as each lane is picked once the bytes cannot overflow. The
// steps load only what was written before the first (a's and b's codes, the
// window) and store nothing until the sums at the end.
template <class O, int K>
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

  V u[K], v[K], picked[K];
  for (int c = 0; c < K; ++c) {
    u[c] = O::set1(6);
    v[c] = O::zero();
    picked[c] = O::zero();
  }
  auto step = [&](int32_t e) {
    const uint8_t* bre = br + P + n - e;
    V up[K];
    up[0] = O::shift_in(u[0], O::zero());  // u(0, j) = 0 above the first row
    for (int c = 1; c < K; ++c) up[c] = O::shift_in(u[c], u[c - 1]);
    for (int c = 0; c < K; ++c) {
      const V s = O::pair_s4(O::load(ak + c * W), O::loadu(bre + c * W));
      const V z = O::max(O::max(s, up[c]), v[c]);
      u[c] = O::sub(z, v[c]);
      v[c] = O::sub(z, up[c]);
    }
  };
  for (int32_t e = 1; e < n; ++e) step(e);
  for (int32_t t = 0; t < m; ++t) {
    step(n + t);
    for (int c = 0; c < K; ++c)
      picked[c] = O::add(picked[c], O::band(v[c], O::loadu(onehot + P - t + c * W)));
  }
  alignas(64) uint8_t bytes[P];
  for (int c = 0; c < K; ++c) O::store(bytes + c * W, picked[c]);
  int64_t sum = 0;
  for (int32_t k = 0; k < m; ++k) sum += bytes[k];
  return clamp32(sum - int64_t{kGap} * (int64_t{m} + n));
}

template <class O>
int32_t pair_impl(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff) {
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
  const bool prune = cutoff != INT32_MIN;
  if (prune && best_possible(m, n) < cutoff) return INT32_MIN;
  if (m == 0) return clamp32(-int64_t{kGap} * n);
  constexpr int32_t W = O::W;
  // Each step of the register wavefront waits on the cross-lane shift of
  // the step before, which costs more the wider the vector: a short side
  // of up to two narrow vectors goes faster narrow. kernel_bench
  // --benchmark_filter=pair_10M_vs on a shared AVX2 EPYC, a 20-base line
  // against 10 Mb: one 256-bit vector 4.2 GCUPS, the SSE4.1 file 4.7, two
  // 128-bit vectors in the AVX2 file 7.9 (single runs, noisy machine).
  // These hold the whole short side, so they sweep every cell: exact.
  using N = typename O::narrow;
  if (N::W < W && m <= 2 * N::W)
    return m <= N::W ? pair_in_registers<N, 1>(a, m, b, n) : pair_in_registers<N, 2>(a, m, b, n);
  if (m <= W) return pair_in_registers<O, 1>(a, m, b, n);
  if (m <= 2 * W) return pair_in_registers<O, 2>(a, m, b, n);
  if (m <= 3 * W) return pair_in_registers<O, 3>(a, m, b, n);
  if (m <= 4 * W) return pair_in_registers<O, 4>(a, m, b, n);

  // Diagonals d = j - i swept; all of them without a cut-off.
  int64_t dlo = -int64_t{m}, dhi = n;
  if (prune) {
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
  for (int32_t i0 = 0; i0 < m; i0 += strip) {
    const int32_t rows = lo32(strip, m - i0);
    const bool last = i0 + rows >= m;
    std::memset(ak - W, O::pair_a[4], lane_bytes);
    for (int32_t k = 0; k < rows; ++k) ak[k] = O::pair_a[a[i0 + k] < 4 ? a[i0 + k] : 4];
    std::memset(uu - W, 6, lane_bytes);
    std::memset(vv - W, 0, lane_bytes);
    uu[-1] = 0;  // u(0, j) = 0 above the first strip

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
      if (on_spine >= 0) {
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
  return clamp32(zsum - 4 * int64_t{m} - int64_t{kGap} * (int64_t{n} - m));
}

}  // namespace
}  // namespace kestravin::kernels

// The two entry points of a kernel file, on its ops.
#define KESTRAVIN_KERNEL_ENTRY_POINTS(file, ops)                                                    \
  namespace kestravin::kernels {                                                                   \
  void file##_batch(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out) { \
    batch_impl<ops>(query, m, b, cutoff, out);                                                     \
  }                                                                                                \
  int32_t file##_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff) {  \
    return pair_impl<ops>(a, m, b, n, cutoff);                                                     \
  }                                                                                                \
  }
