// The figures of an edge: of all alignments with the optimal score, the one
// with the most matches, and of those the one with the fewest gap columns.
// Every count of that alignment follows from its score, matches, gap columns
// and the two lengths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compare/edge.h"
#include "compare/figures/lanes.h"
#include "compare/kernels/abi.h"
#include "compare/scratch.h"

namespace kestravin {

struct alignment_figures {
  int32_t score = 0;
  int32_t matches = 0;
  int32_t gaps = 0;  // columns with a gap on one side (in the overlap: between its first and last pair)
  int32_t m = 0, n = 0;
  // The overlap (--ends free): the bases of either line before its first or
  // after its last pair, which cost nothing and are no columns of it; and
  // the coverage is then of the shorter line. 0 and false in the global
  // alignment, where every base is in a column.
  int32_t end_bases = 0;
  bool overlap = false;

  // m + n = 2 * aligned + gaps + end bases: every aligned column takes a
  // base of each.
  int64_t aligned() const { return (int64_t{m} + n - gaps - end_bases) / 2; }  // columns with a base on both sides
  int64_t columns() const { return aligned() + gaps; }
  // What the coverage (aligned / this) is of: the longer line, or in the
  // overlap the shorter one.
  int64_t coverage_of() const { return overlap ? (m < n ? m : n) : (m > n ? m : n); }
  // Mismatched columns score +1 (transitions) or -1 (the others), so
  // score = 2 matches + transitions - others - 2 gaps gives their difference
  // and aligned - matches their sum.
  int64_t transitions() const { return (aligned() - matches + score - 2 * int64_t{matches} + 2 * int64_t{gaps}) / 2; }
  int64_t others() const { return aligned() - matches - transitions(); }
};

bool operator==(const alignment_figures& a, const alignment_figures& b);

// A thread's working memory for row_figures, reused from row to row.
struct figure_state;
extern template class scratch<figure_state>;
using figure_scratch = scratch<figure_state>;

// The figures of one pair of code strings under the rule above; exact for
// any lengths. The score comes from the pair kernel given, the rest from
// the banded sweep below.
alignment_figures pair_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, pair_kernel score_pair,
                               figure_scratch& scratch);

// The same for a pair whose exact score is already known: only the cells an
// alignment of that score can cross are swept. A score that is not the
// pair's is noticed and answered by the plain sweep.
alignment_figures scored_pair_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t score,
                                      figure_scratch& scratch);

// The same sweep on unpacked 64-bit triples, which pairs too long to pack
// take (m + n of 2^20 or more); here for any lengths, so that it can be
// checked on short pairs too.
alignment_figures unpacked_pair_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t score,
                                        figure_scratch& scratch);

// Every cell of the grid, one after the other: the first form, kept as the
// reference the banded sweep is checked against.
alignment_figures plain_pair_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n,
                                     figure_scratch& scratch);

// The columns j of grid row i (0 <= i <= m) through which an alignment of
// lengths m and n can still score `score`, as far as the lengths tell:
// [lo, hi], empty when lo > hi.
struct figure_band {
  int64_t lo, hi;
};
figure_band band_of_row(int64_t m, int64_t n, int64_t score, int64_t i);

// The figures of a row's edges: out[k] for edges[k], whose score must be
// the pair's exact score on its strand (any other is answered by the plain
// sweep, slowly). A SameStrand edge aligns `query` with target j; a
// DiffStrand edge aligns `query_rc` (the reverse complement of the query,
// as codes) with it. Target j spans [offsets[j], offsets[j + 1]) of
// `codes`. The edges go in groups through `kernels` (one variant's figure
// kernels, dispatch/registry.h), or one pair at a time when it has none.
// Safe from several threads at once with one scratch each.
void row_figures(const figure_kernels& kernels, const uint8_t* query, const uint8_t* query_rc, int32_t m,
                 const uint8_t* codes, const int64_t* offsets, const edge* edges, size_t count,
                 alignment_figures* out, figure_scratch& scratch);

// The overlap's figures (--ends free, overlap.cpp): of the overlaps with
// the optimal score, the one with the most matches, then the fewest gap
// columns inside it, then the most aligned columns; end gaps are no
// columns. `score` is the pair's overlap score; any other is noticed and
// answered by the plain sweep. Exact for any lengths.
alignment_figures overlap_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t score,
                                  figure_scratch& scratch);
// Every cell, without pruning: the reference the other is checked against.
alignment_figures plain_overlap_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n);
// row_figures for the overlap: one pair at a time.
void row_overlap_figures(const uint8_t* query, const uint8_t* query_rc, int32_t m, const uint8_t* codes,
                         const int64_t* offsets, const edge* edges, size_t count, alignment_figures* out,
                         figure_scratch& scratch);

}  // namespace kestravin
