// The overlap's figures (--ends free) by one sweep of the grid.
//
// The rule. Write an overlap's figures as the quadruple t = (score,
// matches, -gaps, pairs), gaps counting only the gap columns between its
// first and last pair. A column adds a fixed quadruple: a pair (x, y) adds
// (pair score, 1 if the same base, 0, 1), an inner gap (gap, 0, -1, 0).
// Lexicographic order is total and compatible with adding (figures.cpp
// shows it for triples; the argument does not depend on the length), so
// with B(i, j) the greatest quadruple of the alignments that start on the
// top row or the left column (free: the zero quadruple) and end at (i, j),
// B(i, j) = max(0 on the borders, the three predecessors plus their
// column), and the answer is the greatest B on the last row or the last
// column: score the optimum, then the most matches, the fewest inner gaps,
// and the most pairs. The fourth digit is needed here, unlike in the global
// alignment: there m + n = 2 pairs + gaps fixes the pairs, while an
// overlap may take in or leave out a transition and a transversion at its
// end at no change of score, matches or gaps. An empty overlap (a corner)
// is (0, 0, 0, 0). The end bases are the rest, m + n - 2 pairs - gaps.
//
// Which cells are swept. An optimal overlap through (i, j) is one ending
// there, scoring at most B(i, j)'s score (it is the best of them), then a
// path on to the last row or column, which has at most min(m - i, n - j)
// pairs and scores at most best_overlap of those lengths (gaps only lose).
// So a cell whose score is below s - best_overlap(m - i, n - j) is on no
// optimal overlap, and is marked dead: it loses to every real value, so
// the alignments left out all score below s, and every optimal overlap is
// still swept whole (each of its cells passes the test, by induction along
// it). A border cell is such a start too, and is tested the same way.
#include <algorithm>
#include <climits>
#include <vector>

#include "compare/codes.h"
#include "compare/figures/figures.h"
#include "compare/kernels/abi.h"

namespace kestravin {
namespace {

using kernels::best_overlap;

constexpr bool same_base(uint8_t x, uint8_t y) { return x == y && x < no_code; }
// Codes are 0..4; anything past is read as no_code, so that the pair score
// never reads outside its table.
constexpr uint8_t in_range(uint8_t x) { return x < no_code ? x : no_code; }

// The quadruple packed into one int64 for pairs with m + n < 2^15:
//   v = score * R^3 + matches * R^2 + (R - 1 - gaps) * R + pairs,  R = 2^15.
// matches, gaps and pairs of a prefix alignment lie in [0, R), so v is the
// quadruple in mixed radix and compares as it does; |score| <= 2 (m + n) <
// 2^16, so |v| < 2^61. v is affine in the quadruple: a column adds a fixed
// step. Dead is -2^62: a step from it (at most 2^48 away) stays below every
// real value and every threshold.
struct packed4 {
  using value = int64_t;
  static constexpr int bits = 15;
  static constexpr int64_t radix = int64_t{1} << bits;
  static constexpr int64_t max_lengths = radix - 1;
  static constexpr value zero = (radix - 1) * radix;
  static constexpr value dead = -(int64_t{1} << 62);
  static constexpr value gap_step = gap * radix * radix * radix - radix;
  static value pair_step(uint8_t x, uint8_t y) {
    return code_score(in_range(x), in_range(y)) * radix * radix * radix + (same_base(x, y) ? radix * radix : 0) + 1;
  }
  static value best(value a, value b) { return a > b ? a : b; }
  static int64_t score(value v) {
    // floor division by R^3: the low digits are never negative
    return (v >= 0 ? v : v - (radix * radix * radix - 1)) / (radix * radix * radix);
  }
  static alignment_figures figures(value v, int32_t m, int32_t n) {
    const int64_t low = v & (radix * radix * radix - 1);
    const int64_t pairs = low & (radix - 1), gaps = radix - 1 - ((low >> bits) & (radix - 1)), matches = low >> (2 * bits);
    return finish(score(v), matches, gaps, pairs, m, n);
  }
  static alignment_figures finish(int64_t s, int64_t matches, int64_t gaps, int64_t pairs, int32_t m, int32_t n) {
    alignment_figures f;
    f.score = static_cast<int32_t>(s);
    f.matches = static_cast<int32_t>(matches);
    f.gaps = static_cast<int32_t>(gaps);
    f.m = m;
    f.n = n;
    f.end_bases = static_cast<int32_t>(int64_t{m} + n - 2 * pairs - gaps);
    f.overlap = true;
    return f;
  }
};

// The quadruple itself, for any lengths.
struct wide4 {
  struct value {
    int64_t score, matches, gaps, pairs;
  };
  static constexpr value zero{0, 0, 0, 0};
  static constexpr value dead{INT64_MIN / 4, 0, 0, 0};
  static constexpr value gap_step{gap, 0, 1, 0};
  static value pair_step(uint8_t x, uint8_t y) {
    return {code_score(in_range(x), in_range(y)), same_base(x, y) ? 1 : 0, 0, 1};
  }
  static value add(const value& v, const value& s) {
    return {v.score + s.score, v.matches + s.matches, v.gaps + s.gaps, v.pairs + s.pairs};
  }
  static bool above(const value& a, const value& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.matches != b.matches) return a.matches > b.matches;
    if (a.gaps != b.gaps) return a.gaps < b.gaps;
    return a.pairs > b.pairs;
  }
  static value best(const value& a, const value& b) { return above(b, a) ? b : a; }
  static int64_t score(const value& v) { return v.score; }
  static alignment_figures figures(const value& v, int32_t m, int32_t n) {
    return packed4::finish(v.score, v.matches, v.gaps, v.pairs, m, n);
  }
};

inline int64_t add(int64_t v, int64_t s) { return v + s; }
inline wide4::value add(const wide4::value& v, const wide4::value& s) { return wide4::add(v, s); }

// The sweep; with `prune`, cells that cannot lie on an overlap of score s
// are dead. The best of the last row and column.
template <class Form>
alignment_figures sweep(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int64_t s, bool prune,
                        std::vector<typename Form::value>& h) {
  using value = typename Form::value;
  auto keep = [&](const value& v, int64_t i, int64_t j) {
    return !prune || Form::score(v) >= s - best_overlap(m - i, n - j) ? v : Form::dead;
  };
  h.assign(static_cast<size_t>(n) + 1, Form::zero);
  for (int32_t j = 0; j <= n; ++j) h[j] = keep(Form::zero, 0, j);
  value best = h[n];
  for (int32_t i = 1; i <= m; ++i) {
    value diag = h[0];
    h[0] = keep(Form::zero, i, 0);
    const uint8_t x = a[i - 1];
    for (int32_t j = 1; j <= n; ++j) {
      const value up = h[j];
      value v = add(diag, Form::pair_step(x, b[j - 1]));
      v = Form::best(v, add(up, Form::gap_step));
      v = Form::best(v, add(h[j - 1], Form::gap_step));
      diag = up;
      h[j] = keep(v, i, j);
    }
    best = Form::best(best, h[n]);
  }
  for (int32_t j = 0; j <= n; ++j) best = Form::best(best, h[j]);
  return Form::figures(best, m, n);
}

// The same with the pruning, over each row's live interval only: after row
// i, h holds row i's values on [lo, hi] and the dead mark everywhere else,
// so the next row reads nothing stale. A row sweeps from its border cell
// when that start is live (an overlap may start there), else from lo, up to
// hi + 1 with the whole recurrence; further right only its left neighbour
// leads in, which loses 2 a column while the rest's bound gains nothing, so
// once such a cell fails every cell further right fails too. Then the
// interval is trimmed at both ends to its first and last live cells; cells
// that fail inside it keep their real values, which only adds real
// alignments.
template <class Form>
alignment_figures pruned_sweep(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int64_t s,
                               std::vector<typename Form::value>& h) {
  using value = typename Form::value;
  auto live = [&](const value& v, int64_t i, int64_t j) { return Form::score(v) >= s - best_overlap(m - i, n - j); };
  h.assign(static_cast<size_t>(n) + 2, Form::dead);
  // Row 0: the top border, live while the rest can still reach s.
  int64_t lo = 0, hi = -1;
  for (int32_t j = 0; j <= n && live(Form::zero, 0, j); ++j) h[j] = Form::zero, hi = j;
  value best = hi == n ? h[n] : Form::dead;
  int32_t i = 1;
  for (; i <= m; ++i) {
    const bool fresh = live(Form::zero, i, 0);
    // Nothing live, and a start on the border is live no further down (less
    // of the grid is left below it): no later row has a live cell.
    if (hi < lo && !fresh) break;
    const uint8_t x = a[i - 1];
    int64_t j = fresh ? 0 : lo;
    const int64_t first = j, last_up = std::min<int64_t>(n, hi + 1);
    value diag = j > 0 ? h[j - 1] : Form::dead, left = Form::dead;
    if (j == 0) {
      diag = h[0];
      left = h[0] = Form::zero;
      ++j;
    }
    for (; j <= last_up; ++j) {
      const value up = h[j];
      value v = add(diag, Form::pair_step(x, b[j - 1]));
      v = Form::best(v, add(up, Form::gap_step));
      v = Form::best(v, add(left, Form::gap_step));
      diag = up;
      h[j] = left = v;
    }
    int64_t end = j - 1;
    for (; j <= n; ++j) {
      const value v = add(left, Form::gap_step);
      if (!live(v, i, j)) break;
      h[j] = left = v;
      end = j;
    }
    int64_t new_lo = first, new_hi = end;
    while (new_lo <= new_hi && !live(h[new_lo], i, new_lo)) h[new_lo++] = Form::dead;
    while (new_hi >= new_lo && !live(h[new_hi], i, new_hi)) h[new_hi--] = Form::dead;
    lo = new_lo;
    hi = new_hi;
    if (hi == n) best = Form::best(best, h[n]);  // the last column
  }
  if (i > m)  // the last row was reached
    for (int64_t j = lo; j <= hi; ++j) best = Form::best(best, h[j]);
  return Form::figures(best, m, n);
}

thread_local std::vector<int64_t> packed_row;
thread_local std::vector<wide4::value> wide_row;

}  // namespace

alignment_figures plain_overlap_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n) {
  return sweep<wide4>(a, m, b, n, 0, false, wide_row);
}

alignment_figures overlap_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t score,
                                  figure_scratch&) {
  // A score no overlap of these lengths can have is not the pair's.
  if (score >= 0 && score <= best_overlap(m, n)) {
    const alignment_figures f = int64_t{m} + n <= packed4::max_lengths
                                    ? pruned_sweep<packed4>(a, m, b, n, score, packed_row)
                                    : pruned_sweep<wide4>(a, m, b, n, score, wide_row);
    if (f.score == score) return f;
  }
  return plain_overlap_figures(a, m, b, n);
}

}  // namespace kestravin
