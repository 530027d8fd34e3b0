// The edge figures by one sweep of the alignment grid, in linear memory.
//
// Each cell keeps the best (score, matches, -gaps) of the alignments of the
// two prefixes, compared lexicographically. Adding a column adds the same
// triple to every alignment it extends, and lexicographic order is kept by
// adding one triple to both sides, so the best triple of a cell is the best
// of its three predecessors' plus their columns: the recurrence is exact,
// and no traceback is kept.
#include "compare/figures.h"

#include <algorithm>
#include <vector>

#include "compare/codes.h"

namespace kestravin {

namespace {

struct triple {
  int32_t score, matches, gaps;
};

inline bool better(const triple& a, const triple& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.matches != b.matches) return a.matches > b.matches;
  return a.gaps < b.gaps;
}

}  // namespace

struct figure_scratch::state {
  std::vector<triple> row;
};

figure_scratch::figure_scratch() : state_(new state) {}
figure_scratch::~figure_scratch() = default;

bool operator==(const alignment_figures& a, const alignment_figures& b) {
  return a.score == b.score && a.matches == b.matches && a.gaps == b.gaps && a.m == b.m && a.n == b.n;
}

alignment_figures pair_figures(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, figure_scratch& scratch) {
  std::vector<triple>& h = scratch.get().row;
  h.resize(static_cast<size_t>(n) + 1);
  for (int32_t j = 0; j <= n; ++j) h[j] = {gap * j, 0, j};
  for (int32_t i = 1; i <= m; ++i) {
    triple diag = h[0];
    h[0] = {gap * i, 0, i};
    for (int32_t j = 1; j <= n; ++j) {
      const bool match = a[i - 1] == b[j - 1] && a[i - 1] != no_code;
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

void row_figures(const uint8_t* query, const uint8_t* query_rc, int32_t m, const uint8_t* codes,
                 const int64_t* offsets, const edge* edges, size_t count, alignment_figures* out,
                 figure_scratch& scratch) {
  for (size_t k = 0; k < count; ++k) {
    const int32_t j = edges[k].j;
    out[k] = pair_figures(edges[k].same_strand ? query : query_rc, m, codes + offsets[j],
                          static_cast<int32_t>(offsets[j + 1] - offsets[j]), scratch);
  }
}

}  // namespace kestravin
