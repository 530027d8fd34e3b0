// All-pairs scoring, one row at a time.
//
// The targets are cut into chunks of consecutive line numbers; inside a chunk
// they are sorted by length and laid out in batches once, so that every row
// before the chunk reuses the same layout and each batch's lanes have similar
// lengths (a batch costs its longest lane). The row's own chunk holds targets
// on both sides of i, so for it the targets j > i are laid out afresh per row:
// that costs one pass over their bytes, small next to scoring them.
//
// The opposite strand is scored by aligning the reverse complement of the
// query with the targets as they stand. That equals aligning the query with
// the reverse complement of the target: reversing both sequences reverses
// every alignment and keeps its score, and complementing both keeps every
// pair score (x and y score as 3-x and 3-y do; bytes without a code score -1
// on either side and stay without one). So one layout serves both strands.
#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>
#include <vector>

#include "compare.h"

namespace kestravin {

struct pair_plan {
  const uint8_t* codes;
  const int64_t* offsets;
  int32_t n;
  int32_t cutoff;
  bool prune;
  const kernel_variant* kernel;
  int32_t chunk_rows;
  int32_t width;

  // Per chunk, its members sorted by length, and its batches' layout.
  struct laid_out {
    int32_t first_batch, batch_count;
  };
  std::vector<int32_t> sorted;  // chunk by chunk, members by length
  std::vector<laid_out> chunks;
  std::vector<int64_t> batch_code_offset;  // into batch_codes
  std::vector<int32_t> batch_max_len, batch_used;
  std::vector<int32_t> batch_lengths, batch_ids;  // width entries per batch
  std::vector<uint8_t> batch_codes;
  std::vector<double> suffix_length;  // sum of lengths of lines >= k

  int32_t length(int32_t k) const { return static_cast<int32_t>(offsets[k + 1] - offsets[k]); }
  const uint8_t* sequence(int32_t k) const { return codes + offsets[k]; }
};

namespace {

// Lays out `members` (already sorted by length) in batches of `width` lanes,
// appending to the given arrays.
void lay_out(const pair_plan& p, const int32_t* members, int32_t count,
             std::vector<int64_t>& code_offset, std::vector<int32_t>& max_len,
             std::vector<int32_t>& used, std::vector<int32_t>& lengths,
             std::vector<int32_t>& ids, std::vector<uint8_t>& codes) {
  const int32_t w = p.width;
  for (int32_t first = 0; first < count; first += w) {
    const int32_t lanes = std::min(w, count - first);
    int32_t longest = 0;
    for (int32_t l = 0; l < lanes; ++l) longest = std::max(longest, p.length(members[first + l]));
    const int64_t at = static_cast<int64_t>(codes.size());
    code_offset.push_back(at);
    max_len.push_back(longest);
    used.push_back(lanes);
    codes.resize(static_cast<size_t>(at + static_cast<int64_t>(longest) * w), no_code);
    uint8_t* out = codes.data() + at;
    for (int32_t l = 0; l < w; ++l) {
      if (l >= lanes) {
        lengths.push_back(0);
        ids.push_back(-1);
        continue;
      }
      const int32_t k = members[first + l];
      const int32_t len = p.length(k);
      const uint8_t* s = p.sequence(k);
      for (int32_t q = 0; q < len; ++q) out[static_cast<size_t>(q) * w + l] = s[q];
      lengths.push_back(len);
      ids.push_back(k);
    }
  }
}

// Few busy lanes do not pay for a whole vector: score them one pair at a time.
bool worth_single_pairs(int32_t live, int32_t width) { return live * 8 <= width; }

}  // namespace

pair_plan* make_plan(const uint8_t* codes, const int64_t* offsets, int32_t n, int32_t cutoff,
                     const plan_options& options) {
  auto* p = new pair_plan();
  p->codes = codes;
  p->offsets = offsets;
  p->n = n;
  p->cutoff = cutoff;
  p->prune = options.prune;
  p->kernel = options.kernel ? options.kernel : &active_kernel();
  p->width = p->kernel->width;
  p->chunk_rows = options.chunk_rows > 0 ? options.chunk_rows : 1024;
  p->chunk_rows = std::max(p->chunk_rows, p->width);

  p->suffix_length.assign(static_cast<size_t>(n) + 1, 0.0);
  for (int32_t k = n - 1; k >= 0; --k) p->suffix_length[k] = p->suffix_length[k + 1] + p->length(k);

  p->sorted.resize(static_cast<size_t>(n));
  std::iota(p->sorted.begin(), p->sorted.end(), 0);
  for (int32_t start = 0; start < n; start += p->chunk_rows) {
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(n, int64_t{start} + p->chunk_rows));
    auto first = p->sorted.begin() + start, last = p->sorted.begin() + end;
    std::stable_sort(first, last, [&](int32_t a, int32_t b) { return p->length(a) < p->length(b); });
    pair_plan::laid_out c;
    c.first_batch = static_cast<int32_t>(p->batch_used.size());
    lay_out(*p, p->sorted.data() + start, end - start, p->batch_code_offset, p->batch_max_len,
            p->batch_used, p->batch_lengths, p->batch_ids, p->batch_codes);
    c.batch_count = static_cast<int32_t>(p->batch_used.size()) - c.first_batch;
    p->chunks.push_back(c);
  }
  return p;
}

void free_plan(pair_plan* plan) { delete plan; }

double row_cost(const pair_plan& p, int32_t i) {
  // Both strands for every later line, plus a fixed cost per pair.
  return (2.0 * p.length(i) + 16.0) * p.suffix_length[i + 1] / 1.0 + 64.0 * (p.n - 1 - i);
}

namespace {

struct row_context {
  const pair_plan& p;
  const uint8_t* query;
  const uint8_t* query_rc;
  int32_t m;
  int32_t i;
  row_scratch& s;
  std::vector<edge>& out;
};

// Scores one batch on both strands and records its edges. Lanes whose id is
// not above the row (padding, or the row's own chunk) are ignored.
void score_batch(row_context& r, const batch& b, const int32_t* ids) {
  const pair_plan& p = r.p;
  const int32_t cutoff = p.cutoff;
  const int32_t kernel_cutoff = p.prune ? cutoff : INT32_MIN;

  // A lane is live when it is a later line and, with pruning, its upper bound
  // reaches the cut-off: otherwise neither strand can make an edge.
  int32_t live = 0;
  for (int32_t l = 0; l < b.used; ++l)
    if (ids[l] > r.i && (!p.prune || score_upper_bound(r.m, b.lengths[l]) >= cutoff)) ++live;
  if (live == 0) return;

  r.s.scores.resize(static_cast<size_t>(b.width));
  r.s.scores_rc.resize(static_cast<size_t>(b.width));
  int32_t* same = r.s.scores.data();
  int32_t* diff = r.s.scores_rc.data();
  const bool single = worth_single_pairs(live, b.width);
  auto is_live = [&](int32_t l) {
    return ids[l] > r.i && (!p.prune || score_upper_bound(r.m, b.lengths[l]) >= cutoff);
  };

  if (single) {
    for (int32_t l = 0; l < b.used; ++l)
      if (is_live(l)) same[l] = p.kernel->score_pair(r.query, r.m, p.sequence(ids[l]), b.lengths[l]);
  } else {
    p.kernel->score_batch(r.query, r.m, b, kernel_cutoff, same);
  }

  // The opposite strand counts only where the same strand missed.
  int32_t missed = 0;
  for (int32_t l = 0; l < b.used; ++l)
    if (is_live(l) && (same[l] < cutoff || !p.prune)) ++missed;
  if (missed) {
    if (single || worth_single_pairs(missed, b.width)) {
      for (int32_t l = 0; l < b.used; ++l)
        if (is_live(l) && (same[l] < cutoff || !p.prune))
          diff[l] = p.kernel->score_pair(r.query_rc, r.m, p.sequence(ids[l]), b.lengths[l]);
    } else {
      p.kernel->score_batch(r.query_rc, r.m, b, kernel_cutoff, diff);
    }
  }

  for (int32_t l = 0; l < b.used; ++l) {
    if (!is_live(l)) continue;
    if (same[l] >= cutoff)
      r.out.push_back({ids[l], same[l], true});
    else if (diff[l] >= cutoff)
      r.out.push_back({ids[l], diff[l], false});
  }
}

}  // namespace

void score_row(const pair_plan& p, int32_t i, row_scratch& s, std::vector<edge>& out) {
  const size_t first_edge = out.size();
  const int32_t m = p.length(i);
  const uint8_t* q = p.sequence(i);
  s.query_rc.resize(static_cast<size_t>(m));
  for (int32_t k = 0; k < m; ++k) {
    const uint8_t c = q[m - 1 - k];
    s.query_rc[k] = c == no_code ? no_code : static_cast<uint8_t>(3 - c);
  }
  row_context r{p, q, s.query_rc.data(), m, i, s, out};

  const int32_t own = i / p.chunk_rows;
  // The row's own chunk: its later members, laid out for this row only.
  {
    const int32_t start = own * p.chunk_rows;
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(p.n, int64_t{start} + p.chunk_rows));
    s.ids.clear();
    for (int32_t k = start; k < end; ++k)
      if (p.sorted[k] > i) s.ids.push_back(p.sorted[k]);
    std::vector<int64_t> offset;
    std::vector<int32_t> max_len, used, ids;
    s.lengths.clear();
    s.batch_codes.clear();
    lay_out(p, s.ids.data(), static_cast<int32_t>(s.ids.size()), offset, max_len, used, s.lengths,
            ids, s.batch_codes);
    for (size_t k = 0; k < used.size(); ++k) {
      batch b{p.width, used[k], max_len[k], s.batch_codes.data() + offset[k],
              s.lengths.data() + k * p.width};
      score_batch(r, b, ids.data() + k * p.width);
    }
  }
  for (size_t c = static_cast<size_t>(own) + 1; c < p.chunks.size(); ++c) {
    const auto& ch = p.chunks[c];
    for (int32_t k = ch.first_batch; k < ch.first_batch + ch.batch_count; ++k) {
      batch b{p.width, p.batch_used[k], p.batch_max_len[k], p.batch_codes.data() + p.batch_code_offset[k],
              p.batch_lengths.data() + static_cast<size_t>(k) * p.width};
      score_batch(r, b, p.batch_ids.data() + static_cast<size_t>(k) * p.width);
    }
  }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first_edge), out.end(),
            [](const edge& a, const edge& b) { return a.j < b.j; });
}

}  // namespace kestravin
