// The banded figure sweep of figures.cpp on a group of pairs at once, one
// query against a target a lane, over any vector ops: each figures/<file>.cpp
// instantiates it with its instruction set's ops (generic.cpp with portable
// vectors). The same
// recurrence, the same band and the same tests, with the band and the live
// interval taken over all lanes: a lane computes cells outside its own band
// too, which is harmless (each value is still the triple of a real
// alignment), and a cell is left out only when it fails for every lane.
// Cells past a lane's length are never live for it and cannot reach its
// cells, which lie above or left of them.
//
// Two changes of form from the one-pair sweep save work in the inner loop:
// - the row holds u = v + gap_step, each cell's value already extended by a
//   gap, so that the cells above and to the left are taken as they are
//   stored and the cell above left as u - gap_step, folded into its step;
// - the steps of a pair column are laid out once a group for each query
//   code that occurs (the targets' codes in lanes, turned into steps), so
//   that a cell loads its step instead of looking it up.
//
// Included by a file built with its own instruction-set flags: everything
// here has internal linkage (kernels/abi.h says why).
#pragma once

#include <cstdint>

#include "compare/figures/lanes.h"

namespace kestravin {
namespace {
namespace figure_sweep {

inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

// A cell of K vectors: with K > 1 a cell carries K chains of dependent
// maxima that do not wait for each other.
template <class Ops, int K>
struct cells {
  typename Ops::vec v[K];
  static cells all(int32_t x) {
    cells c;
    for (int k = 0; k < K; ++k) c.v[k] = Ops::set1(x);
    return c;
  }
  friend cells operator+(const cells& a, const cells& b) {
    cells c;
    for (int k = 0; k < K; ++k) c.v[k] = Ops::add(a.v[k], b.v[k]);
    return c;
  }
  friend cells max(const cells& a, const cells& b) {
    cells c;
    for (int k = 0; k < K; ++k) c.v[k] = Ops::max(a.v[k], b.v[k]);
    return c;
  }
};

template <class Ops, int K>
struct group_sweep {
  using vec = typename Ops::vec;
  using cell = cells<Ops, K>;
  static constexpr int width = Ops::lanes * K;
  const figure_group& g;
  cell n, score;

  explicit group_sweep(const figure_group& group) : g(group) {
    for (int k = 0; k < K; ++k) {
      n.v[k] = Ops::load(g.n + Ops::lanes * k);
      score.v[k] = Ops::load(g.score + Ops::lanes * k);
    }
  }

  // Is the cell (i, j) whose extended value is u live in some lane: within
  // the lane's grid, and scoring at least its score less the best the rest
  // can add?
  bool live(const cell& u, int64_t i, int64_t j) const {
    const vec a = Ops::set1(static_cast<int32_t>(g.m - i));
    for (int k = 0; k < K; ++k) {
      const vec v = Ops::sub(u.v[k], Ops::set1(lanes32::gap_step));
      const vec b = Ops::sub(n.v[k], Ops::set1(static_cast<int32_t>(j)));
      const vec best = Ops::add(Ops::times(Ops::min(a, b), best_pair_score), Ops::times(Ops::abs(Ops::sub(a, b)), gap));
      const vec threshold = Ops::shift_left(Ops::sub(score.v[k], best), 2 * lanes32::bits);
      if (Ops::any_reaches(v, threshold, b)) return true;
    }
    return false;
  }

  void run() const {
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
      alignas(64) int32_t table[8];
      for (uint8_t y = 0; y < 8; ++y) table[y] = lanes32::pair_step(x, y) - lanes32::gap_step;
      for (int64_t p = 0; p < columns; ++p)
        for (int k = 0; k < K; ++k)
          steps[x * columns + p].v[k] = Ops::lookup(table, g.codes + p * width + Ops::lanes * k);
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
      // Further right only the left neighbour leads in (figures.cpp says
      // why this stops at the first cell that fails in every lane).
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
};

}  // namespace figure_sweep
}  // namespace
}  // namespace kestravin

// The entry point of a figure file, on its ops: one, two or four vectors a
// cell, widest first.
#define KESTRAVIN_FIGURE_ENTRY_POINT(file, ops)                                                       \
  namespace kestravin::figures {                                                                     \
  namespace {                                                                                        \
  void file##_x1(const figure_group& g) { figure_sweep::group_sweep<ops, 1>(g).run(); }            \
  void file##_x2(const figure_group& g) { figure_sweep::group_sweep<ops, 2>(g).run(); }            \
  void file##_x4(const figure_group& g) { figure_sweep::group_sweep<ops, 4>(g).run(); }            \
  }                                                                                                  \
  figure_kernels file##_figures() {                                                                  \
    return {{{file##_x4, 4 * ops::lanes}, {file##_x2, 2 * ops::lanes}, {file##_x1, ops::lanes}}, 3}; \
  }                                                                                                  \
  }
