// The edge figures by one sweep of the alignment grid, in linear memory, and
// only over the cells that an alignment of the edge's score can cross.
//
// Why one sweep is exact. Write the figures of an alignment as the triple
// t = (score, matches, -gaps). A column adds a fixed triple to it: a pair
// column (x, y) adds (pair score, 1 if x and y are the same base else 0, 0)
// and a gap column adds (gap, 0, -1), so t is the sum of its columns'
// triples. Lexicographic order on triples is total and compatible with
// adding: if t < u then t + c < u + c, because adding c leaves the first
// coordinate where they differ, and its sign, as it was. Let B(i, j) be the
// greatest triple of the alignments of a[0, i) and b[0, j). Each of them is
// an alignment of one of the three predecessor cells followed by one column,
// and by compatibility its triple is at most B(predecessor) + column, which
// the best alignment of that predecessor followed by that column reaches. So
// B(i, j) = max over the three predecessors of B(predecessor) + column,
// by induction on i + j from B(0, 0) = (0, 0, 0). B(m, n) is the answer: its
// score is the optimum, its matches the most any optimal alignment has, its
// gaps the fewest of those. The counts travel with the chosen predecessor,
// one grid row is kept, and no traceback. Predecessors that tie give equal
// triples, so which one is taken changes nothing: the figures depend on the
// rule only, not on the order of the comparisons.
//
// Which cells an optimal alignment can cross. An alignment of lengths i and
// j with k pair columns has i + j - 2k gap columns and scores at most
// best_pair_score * k + gap * (i + j - 2k), which grows with k (the best pair
// is worth more than two gaps), so at most best_possible(i, j) (k = min).
// An optimal alignment of score s through grid point (i, j) is an alignment
// of the prefixes, of score F(i, j) (the prefix's optimum: a better prefix
// would make a better whole), followed by one of the rest, so
//   s <= F(i, j) + best_possible(m - i, n - j) <= best_possible(i, j) + best_possible(m - i, n - j).
// The right-hand bound depends on the lengths only and gives, row by row,
// an interval of columns (band_of_row): the band. The middle one depends on
// the sweep so far and trims the band further (the live interval): a cell
// whose value scores less than s - best_possible(m - i, n - j) is on no
// optimal alignment. Leaving such cells out removes only alignments of
// score below s. Every value the sweep keeps is the triple of a real
// alignment, every optimal alignment is still swept whole (its cells pass
// both tests: by induction along it, its prefix is among those swept, so a
// cell's value scores at least F there), and the optimal alignment with the
// greatest triple is among them, so B(m, n) comes out the same. Only the
// interval's ends are tested, once a row: a failing cell between them is
// swept anyway, which only adds real alignments. Cells left of or right of
// the live interval are never read again but through a dead mark, which
// loses to every real value.
//
// row_figures runs the same sweep on groups of pairs, a vector lane each
// (sweep.h), in 32-bit packed triples, by the figure kernels of one of the
// registry's variants (dispatch/registry.h).
#include "compare/figures/figures.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "compare/codes.h"
#include "compare/figures/lanes.h"
#include "compare/figures/sweep.h"
#include "compare/kernels/abi.h"

namespace kestravin {
namespace {

using kernels::best_possible;

static_assert(best_pair_score > 0 && gap < 0, "the band below assumes a positive best pair and a negative gap");
static_assert(best_pair_score - 2 * gap > 0, "the best pair is worth more than two gaps");

// Codes are 0..4; the tables take any byte's low three bits, so that a code
// out of range reads no memory it should not.
constexpr uint8_t code_mask = 7;
constexpr bool same_base(uint8_t x, uint8_t y) { return x == y && x != no_code; }

// The first form's triple, 32-bit.
struct triple {
  int32_t score, matches, gaps;
};

inline bool better(const triple& a, const triple& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.matches != b.matches) return a.matches > b.matches;
  return a.gaps < b.gaps;
}

// The triple packed into one int64, for pairs with m + n < 2^20:
//   v = score * R^2 + matches * R + (R - 1 - gaps),   R = 2^20.
// On every alignment of prefixes, 0 <= matches <= min(i, j) < R and
// 0 <= gaps <= i + j < R, so the two low digits lie in [0, R) and v is the
// triple written in mixed radix: different triples give different v, and
// v compares as the triple does lexicographically (scores that differ move v
// by at least R^2, more than the low digits span; equal scores and different
// matches by at least R, more than the lowest digit spans). v is affine in
// the triple, so adding a column adds a fixed step to v and the recurrence
// on v is the recurrence on triples. No overflow: a column scores between
// -2 and 2, so |score| <= 2 (m + n) < 2^21 and |v| < 2^61 + 2^40. The
// thresholds (s - best_possible) * R^2 lie within +-2^62 once s is in the
// range a score of these lengths can take (checked before the sweep).
// Dead cells hold -3 * 2^61: one step from it (at most 2^41 + 2^20 away)
// neither overflows nor reaches -2^62, so it loses to every real value and
// fails every threshold.
struct packed {
  using value = int64_t;
  static constexpr int bits = 20;
  static constexpr int64_t radix = int64_t{1} << bits;
  static constexpr int64_t max_lengths = radix - 1;  // m + n
  static constexpr value start = radix - 1;          // (0, 0, 0)
  static constexpr value dead = -(int64_t{3} << 61);
  static constexpr value gap_step = gap * radix * radix - 1;
  static constexpr value pair_step(uint8_t x, uint8_t y) {
    return code_score(x, y) * radix * radix + (same_base(x, y) ? radix : 0);
  }
  static value add(value v, value step) { return v + step; }
  static value best(value a, value b) { return a > b ? a : b; }
  // Does v score at least t?
  static bool reaches(value v, int64_t t) { return v >= t * radix * radix; }
  static alignment_figures figures(value v, int32_t m, int32_t n) {
    const int64_t low = v & (radix - 1), matches = (v >> bits) & (radix - 1);
    const int64_t score = (v - low - matches * radix) / (radix * radix);
    return {static_cast<int32_t>(score), static_cast<int32_t>(matches), static_cast<int32_t>(radix - 1 - low), m, n};
  }
};

// The triple itself, 64-bit, for pairs too long to pack.
struct unpacked {
  struct value {
    int64_t score, matches, gaps;
  };
  static constexpr value start{0, 0, 0};
  static constexpr value dead{INT64_MIN / 4, 0, 0};
  static constexpr value gap_step{gap, 0, 1};
  static constexpr value pair_step(uint8_t x, uint8_t y) { return {code_score(x, y), same_base(x, y) ? 1 : 0, 0}; }
  static value add(const value& v, const value& step) {
    return {v.score + step.score, v.matches + step.matches, v.gaps + step.gaps};
  }
  static value best(const value& a, const value& b) {
    if (a.score != b.score) return a.score > b.score ? a : b;
    if (a.matches != b.matches) return a.matches > b.matches ? a : b;
    return a.gaps <= b.gaps ? a : b;
  }
  static bool reaches(const value& v, int64_t t) { return v.score >= t; }
  static alignment_figures figures(const value& v, int32_t m, int32_t n) {
    return {static_cast<int32_t>(v.score), static_cast<int32_t>(v.matches), static_cast<int32_t>(v.gaps), m, n};
  }
};

// The step of a pair column for every pair of codes (low three bits).
template <class Form>
struct pair_steps {
  typename Form::value at[code_mask + 1][code_mask + 1];
  constexpr pair_steps() : at() {
    for (uint8_t x = 0; x <= code_mask; ++x)
      for (uint8_t y = 0; y <= code_mask; ++y) at[x][y] = Form::pair_step(x, y);
  }
};
constexpr pair_steps<packed> packed_steps;
const pair_steps<unpacked> unpacked_steps;

inline const pair_steps<packed>& steps_of(packed) { return packed_steps; }
inline const pair_steps<unpacked>& steps_of(unpacked) { return unpacked_steps; }

}  // namespace

// With S = |d| + |D - d|, d = j - i and D = n - m, writing min(x, y) as
// (x + y - |x - y|) / 2 gives
//   best_possible(i, j) + best_possible(m - i, n - j)
//     = (best_pair_score * (m + n) - (best_pair_score - 2 gap) * S) / 2,
// which is at least `score` exactly when S <= L = floor((best_pair_score *
// (m + n) - 2 score) / (best_pair_score - 2 gap)). S is |D| on the diagonals
// between 0 and D and grows by 2 a diagonal outside them, so the band is the
// diagonals [min(0, D) - e, max(0, D) + e], e = floor((L - |D|) / 2), cut to
// the grid's columns.
namespace {

// The band's diagonals j - i, worked out once a pair: [low, high], empty
// when low > high.
struct band_diagonals {
  int64_t low, high, n;
  band_diagonals(int64_t m, int64_t n_, int64_t score) : low(1), high(0), n(n_) {
    const int64_t top = best_pair_score * (m + n) - 2 * score;
    const int64_t spread = n > m ? n - m : m - n;
    if (top < 0 || top / (best_pair_score - 2 * gap) < spread) return;
    const int64_t e = (top / (best_pair_score - 2 * gap) - spread) / 2;
    low = std::min<int64_t>(0, n - m) - e;
    high = std::max<int64_t>(0, n - m) + e;
  }
  figure_band row(int64_t i) const {
    if (low > high) return {0, -1};
    return {std::max<int64_t>(0, i + low), std::min<int64_t>(n, i + high)};
  }
};

}  // namespace

figure_band band_of_row(int64_t m, int64_t n, int64_t score, int64_t i) { return band_diagonals(m, n, score).row(i); }

struct figure_state {
  std::vector<triple> row;
  std::vector<packed::value> packed_row;
  std::vector<unpacked::value> unpacked_row;
  // A group of pairs for the vector sweep: which edges, their targets laid
  // out a lane each, the row of values.
  std::vector<uint64_t> order;
  std::vector<uint8_t> lane_codes;
  std::vector<int32_t> lane_row, lane_steps;
};

template class scratch<figure_state>;

namespace {

inline std::vector<packed::value>& row_of(figure_state& s, packed) { return s.packed_row; }
inline std::vector<unpacked::value>& row_of(figure_state& s, unpacked) { return s.unpacked_row; }

// The banded sweep of the file's comment; false when no alignment of the
// lengths can score exactly `s` along the cells it keeps (a score that is
// not the pair's).
//
// One row of slots: slot j + 1 holds column j, slot 0 is column -1 (dead
// for good) and slot n + 2 leaves room for the dead mark right of column n.
// After each row, columns [lo, hi] of it are swept and hold real values,
// and the columns just outside (lo - 1 and hi + 1) hold the dead mark: the
// next row reads nothing else of it.
template <class Form>
bool banded_sweep(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t s, figure_state& scratch,
                  alignment_figures& out) {
  using value = typename Form::value;
  std::vector<value>& h = row_of(scratch, Form());
  h.resize(static_cast<size_t>(n) + 3);
  const auto& steps = steps_of(Form()).at;
  // The least score a cell (i, j) must reach to stay live.
  auto needed = [&](int64_t i, int64_t j) { return s - best_possible(m - i, n - j); };

  const band_diagonals diagonals(m, n, s);
  h[0] = Form::dead;
  int64_t lo = 0, hi = -1;
  {
    const figure_band band = diagonals.row(0);
    value v = Form::start;
    for (int64_t j = 0; j <= band.hi; ++j) {
      if (j > 0) v = Form::add(v, Form::gap_step);
      if (band.lo > 0 || !Form::reaches(v, needed(0, j))) break;
      h[j + 1] = v;
      hi = j;
    }
  }
  if (hi < 0) return false;
  h[hi + 2] = Form::dead;

  for (int64_t i = 1; i <= m; ++i) {
    const figure_band band = diagonals.row(i);
    const auto& step = steps[a[i - 1] & code_mask];
    const int64_t first_j = std::max(band.lo, lo), last_up = std::min(band.hi, hi + 1);
    int64_t j = first_j;
    value left = Form::dead;  // column j - 1 of this row: outside the band or the live interval
    value diag = h[j];        // column j - 1 of the row above
    if (j == 0 && j <= last_up) {  // column 0: from above only
      diag = h[1];
      left = Form::add(diag, Form::gap_step);
      h[1] = left;
      ++j;
    }
    // Columns with a live cell above or above left, with no test: a cell
    // that would fail it keeps its real value, which is harmless, and only
    // the interval's ends are looked for below.
    for (; j <= last_up; ++j) {
      const value up = h[j + 1];
      const value v = Form::best(Form::best(Form::add(diag, step[b[j - 1] & code_mask]), Form::add(up, Form::gap_step)),
                                 Form::add(left, Form::gap_step));
      diag = up;
      h[j + 1] = v;
      left = v;
    }
    int64_t new_lo = first_j, new_hi = -1;
    while (new_lo < j && !Form::reaches(h[new_lo + 1], needed(i, new_lo))) ++new_lo;
    // Further right only the left neighbour leads in, and a step left loses
    // 2 while best_possible of the rest gains at most 2: once a cell fails,
    // every cell it leads to fails too. So this stops at the first failing
    // cell, and finds nothing when the last cell above it failed.
    for (; j <= band.hi; ++j) {
      const value v = Form::add(left, Form::gap_step);
      if (!Form::reaches(v, needed(i, j))) break;
      h[j + 1] = v;
      left = v;
      new_hi = j;
    }
    if (new_lo > last_up) return false;
    if (new_hi < 0) {
      new_hi = last_up;
      while (!Form::reaches(h[new_hi + 1], needed(i, new_hi))) --new_hi;
    }
    lo = new_lo;
    hi = new_hi;
    h[lo] = Form::dead;
    h[hi + 2] = Form::dead;
  }
  if (hi != n) return false;
  out = Form::figures(h[n + 1], m, n);
  return out.score == s;
}

}  // namespace

bool operator==(const alignment_figures& a, const alignment_figures& b) {
  return a.score == b.score && a.matches == b.matches && a.gaps == b.gaps && a.m == b.m && a.n == b.n &&
         a.end_bases == b.end_bases && a.overlap == b.overlap;
}

alignment_figures plain_pair_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, figure_scratch& scratch) {
  std::vector<triple>& h = scratch.get().row;
  h.resize(static_cast<size_t>(n) + 1);
  for (int32_t j = 0; j <= n; ++j) h[j] = {gap * j, 0, j};
  for (int32_t i = 1; i <= m; ++i) {
    triple diag = h[0];
    h[0] = {gap * i, 0, i};
    for (int32_t j = 1; j <= n; ++j) {
      const bool match = same_base(a[i - 1], b[j - 1]);
      triple best{diag.score + code_score(a[i - 1], b[j - 1]), diag.matches + match, diag.gaps};
      const triple up{h[j].score + gap, h[j].matches, h[j].gaps + 1};
      const triple left{h[j - 1].score + gap, h[j - 1].matches, h[j - 1].gaps + 1};
      if (better(up, best)) best = up;
      if (better(left, best)) best = left;
      diag = h[j];
      h[j] = best;
    }
  }
  return {h[n].score, h[n].matches, h[n].gaps, m, n};
}

alignment_figures scored_pair_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t score,
                                      figure_scratch& scratch) {
  // Every alignment scores between all gaps and best_possible; a score
  // outside is not the pair's, and would take the thresholds out of range.
  const int64_t lengths = int64_t{m} + n;
  alignment_figures out;
  if (score >= gap * lengths && score <= best_possible(m, n)) {
    const bool swept = lengths <= packed::max_lengths ? banded_sweep<packed>(a, m, b, n, score, scratch.get(), out)
                                                      : banded_sweep<unpacked>(a, m, b, n, score, scratch.get(), out);
    if (swept) return out;
  }
  return plain_pair_figures(a, m, b, n, scratch);
}

alignment_figures unpacked_pair_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t score,
                                        figure_scratch& scratch) {
  alignment_figures out;
  if (score >= gap * (int64_t{m} + n) && score <= best_possible(m, n) &&
      banded_sweep<unpacked>(a, m, b, n, score, scratch.get(), out))
    return out;
  return plain_pair_figures(a, m, b, n, scratch);
}

alignment_figures pair_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, pair_kernel score_pair,
                               figure_scratch& scratch) {
  const int32_t score = score_pair(a, m, b, n, no_cutoff, true, end_rule::global);
  return scored_pair_figures(a, m, b, n, score, scratch);
}

namespace {

// Pairs a vector sweep can take: short enough to pack into 32 bits, with a
// score a pair of these lengths can have.
// The widest group a figure file has: four vectors of sixteen lanes.
constexpr int32_t max_group = 64;

bool fits_lanes(int32_t m, int32_t n, int32_t score) {
  return int64_t{m} + n <= lanes32::max_lengths && score >= gap * (int64_t{m} + n) && score <= best_possible(m, n);
}

alignment_figures unpack_lane(int32_t v, int32_t m, int32_t n) {
  const int32_t low = v & (lanes32::radix - 1), matches = (v >> lanes32::bits) & (lanes32::radix - 1);
  const int32_t score = (v - low - matches * lanes32::radix) / (lanes32::radix * lanes32::radix);
  return {score, matches, lanes32::radix - 1 - low, m, n};
}

// A group's working memory is grown, never shrunk: resizing down and up
// again would zero the regrown part for every group, and every group writes
// what it reads first.
template <class T>
T* grown(std::vector<T>& v, size_t count) {
  if (v.size() < count) v.resize(count);
  return v.data();
}

int32_t* aligned_to_64(std::vector<int32_t>& v, size_t count) {
  grown(v, count + 16);
  auto address = reinterpret_cast<uintptr_t>(v.data());
  return reinterpret_cast<int32_t*>((address + 63) & ~uintptr_t{63});
}

// Eight lanes' codes (lane l: target[l], n[l] of them, no_code after)
// written position-major, `stride` bytes a position, from position 0 up to
// `columns` rounded up to eight: each block of eight positions is eight
// 64-bit words, one a lane, transposed as a matrix of bytes in three rounds
// of swaps (bytes, pairs of bytes, quads), which took the byte-by-byte
// transposition's place as half the time of laying out a group.
void transpose_lanes(const uint8_t* const* target, const int32_t* n, int32_t columns, int32_t stride, uint8_t* to) {
  for (int32_t p = 0; p < columns; p += 8) {
    uint64_t x[8];
    for (int r = 0; r < 8; ++r) {
      if (p + 8 <= n[r]) {
        std::memcpy(&x[r], target[r] + p, 8);
      } else {
        uint8_t b[8];
        for (int32_t c = 0; c < 8; ++c) b[c] = p + c < n[r] ? target[r][p + c] : no_code;
        std::memcpy(&x[r], b, 8);
      }
    }
    // Byte c of word r is lane r at position p + c; the swaps make it lane c
    // at position p + r.
    auto swap = [&](int r, int q, int bits, uint64_t mask) {
      const uint64_t t = ((x[r] >> bits) ^ x[q]) & mask;
      x[q] ^= t;
      x[r] ^= t << bits;
    };
    for (int r : {0, 2, 4, 6}) swap(r, r + 1, 8, 0x00FF00FF00FF00FFull);
    for (int r : {0, 1, 4, 5}) swap(r, r + 2, 16, 0x0000FFFF0000FFFFull);
    for (int r : {0, 1, 2, 3}) swap(r, r + 4, 32, 0x00000000FFFFFFFFull);
    for (int c = 0; c < 8; ++c) std::memcpy(to + static_cast<size_t>(p + c) * stride, &x[c], 8);
  }
}

// The edges of one row in groups of `width` lanes, one strand at a time,
// each group of targets of like length and score so that the lanes' bands
// overlap most. A lane whose cell (m, n) is not kept, or whose score comes
// out other than its edge's, falls back to the one-pair sweep.
void row_figures_in_groups(const figure_kernels& kernels, const uint8_t* query, const uint8_t* query_rc,
                           int32_t m, const uint8_t* codes, const int64_t* offsets, const edge* edges, size_t count,
                           alignment_figures* out, figure_scratch& scratch) {
  figure_state& st = scratch.get();
  auto length = [&](size_t k) { return static_cast<int32_t>(offsets[edges[k].j + 1] - offsets[edges[k].j]); };
  auto alone = [&](size_t k) {
    out[k] = scored_pair_figures(edges[k].same_strand ? query : query_rc, m, codes + offsets[edges[k].j], length(k),
                                 edges[k].score, scratch);
  };
  for (const bool same : {true, false}) {
    // Sorted by (length, score, edge) packed in one key: length and score
    // below 2^9 and 2^10 here (m + n < 2^9, |score| <= 2 (m + n)).
    std::vector<uint64_t>& keys = st.order;
    keys.clear();
    for (size_t k = 0; k < count; ++k) {
      if (edges[k].same_strand != same) continue;
      const int32_t n = length(k);
      if (fits_lanes(m, n, edges[k].score))
        keys.push_back(uint64_t(n) << 52 | uint64_t(edges[k].score + 1024) << 40 | k);
      else
        alone(k);
    }
    std::sort(keys.begin(), keys.end());
    for (auto& key : keys) key &= (uint64_t{1} << 40) - 1;
    const std::vector<uint64_t>& order = keys;
    int32_t lane_n[max_group], lane_score[max_group], lane_out[max_group];
    for (size_t first = 0, used = 0; first < order.size(); first += used) {
      int w = 0;
      while (w + 1 < kernels.count && size_t(kernels.by_width[w].width) > order.size() - first) ++w;
      const figure_kernel kernel = kernels.by_width[w].kernel;
      const int32_t width = kernels.by_width[w].width;
      used = std::min(order.size() - first, static_cast<size_t>(width));
      // Lanes past the group's edges repeat its first.
      auto lane_edge = [&](int32_t l) { return size_t(order[first + (size_t(l) < used ? size_t(l) : 0)]); };
      figure_group g;
      g.query = same ? query : query_rc;
      g.m = m;
      g.width = width;
      g.diagonal_low = INT64_MAX;
      g.diagonal_high = INT64_MIN;
      for (int32_t l = 0; l < width; ++l) {
        const size_t k = lane_edge(l);
        lane_n[l] = length(k);
        lane_score[l] = edges[k].score;
        g.columns = std::max(g.columns, lane_n[l]);
        const band_diagonals band(m, lane_n[l], lane_score[l]);
        g.diagonal_low = std::min(g.diagonal_low, band.low);
        g.diagonal_high = std::max(g.diagonal_high, band.high);
      }
      const size_t columns = static_cast<size_t>(g.columns);
      // Every position written once: the lane's codes, then no_code; by
      // blocks of eight lanes and eight positions where the width allows.
      const size_t rounded = (columns + 7) / 8 * 8;
      uint8_t* lane_codes = grown(st.lane_codes, rounded * static_cast<size_t>(width) + 8);
      const uint8_t* lane_target[max_group];
      for (int32_t l = 0; l < width; ++l) lane_target[l] = codes + offsets[edges[lane_edge(l)].j];
      if (width % 8 == 0) {
        for (int32_t l = 0; l < width; l += 8) transpose_lanes(lane_target + l, lane_n + l, g.columns, width, lane_codes + l);
      } else {
        for (int32_t l = 0; l < width; ++l) {
          const int32_t n = lane_n[l];
          for (int32_t p = 0; p < n; ++p) lane_codes[p * width + l] = lane_target[l][p];
          for (int32_t p = n; p < g.columns; ++p) lane_codes[p * width + l] = no_code;
        }
      }
      g.codes = lane_codes;
      g.n = lane_n;
      g.score = lane_score;
      g.row = aligned_to_64(st.lane_row, (columns + 3) * static_cast<size_t>(width));
      g.steps = aligned_to_64(st.lane_steps, 8 * columns * static_cast<size_t>(width));
      g.out = lane_out;
      kernel(g);
      for (size_t l = 0; l < used; ++l) {
        const size_t k = size_t(order[first + l]);
        if (lane_out[l] != lanes32::dead) {
          out[k] = unpack_lane(lane_out[l], m, lane_n[l]);
          if (out[k].score == edges[k].score) continue;
        }
        alone(k);
      }
    }
  }
}

// One pair at a time, by `figures_of` (the global alignment's, or the
// overlap's).
using scored_figures = alignment_figures (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, figure_scratch&);
void row_figures_alone(const uint8_t* query, const uint8_t* query_rc, int32_t m, const uint8_t* codes,
                       const int64_t* offsets, const edge* edges, size_t count, alignment_figures* out,
                       figure_scratch& scratch, scored_figures figures_of = scored_pair_figures) {
  for (size_t k = 0; k < count; ++k) {
    const int32_t j = edges[k].j;
    out[k] = figures_of(edges[k].same_strand ? query : query_rc, m, codes + offsets[j],
                        static_cast<int32_t>(offsets[j + 1] - offsets[j]), edges[k].score, scratch);
  }
}

}  // namespace

void row_figures(const figure_kernels& kernels, const uint8_t* query, const uint8_t* query_rc, int32_t m,
                 const uint8_t* codes, const int64_t* offsets, const edge* edges, size_t count,
                 alignment_figures* out, figure_scratch& scratch) {
  if (kernels.count)
    row_figures_in_groups(kernels, query, query_rc, m, codes, offsets, edges, count, out, scratch);
  else
    row_figures_alone(query, query_rc, m, codes, offsets, edges, count, out, scratch);
}

void row_overlap_figures(const uint8_t* query, const uint8_t* query_rc, int32_t m, const uint8_t* codes,
                         const int64_t* offsets, const edge* edges, size_t count, alignment_figures* out,
                         figure_scratch& scratch) {
  row_figures_alone(query, query_rc, m, codes, offsets, edges, count, out, scratch, overlap_figures);
}

}  // namespace kestravin
