// All-pairs scoring, one row at a time.
//
// Rows come in blocks of consecutive line numbers. Every row of a block
// needs the lines after the block, so those are laid out once per block, in
// one order by length for the whole list: the lanes of a batch then have
// nearly equal lengths (a batch costs its longest lane) and the cost of the
// layout is shared by the block's rows. The lines inside the block after the
// row are laid out for that row alone; there are few of them.
//
// The opposite strand is scored by aligning the reverse complement of the
// query with the targets as they stand. That equals aligning the query with
// the reverse complement of the target: reversing both sequences reverses
// every alignment and keeps its score, and complementing both keeps every
// pair score (x and y score as 3-x and 3-y do; bytes without a code score -1
// on either side and stay without one). So one layout serves both strands.
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "compare.h"

namespace kestravin {

using layout = batch_layout;

struct pair_plan {
  const uint8_t* codes;
  const int64_t* offsets;
  int32_t n;
  int32_t cutoff;
  bool prune;
  const kernel_variant* kernel;
  int32_t block_rows;
  int32_t row_limit;  // rows at or past it are never scored
  int32_t width;
  std::vector<int32_t> by_length;     // every line laid out, shortest first
  std::vector<int32_t> long_lines;    // lines never laid out, ascending
  std::vector<int32_t> block_sorted;  // each block's laid-out lines, shortest first
  std::vector<int32_t> block_start;   // block b's lines are block_sorted[block_start[b]..[b + 1])

  // The layouts of the lines after a block, built by the first row that
  // needs one and kept for the few blocks that rows are working on.
  struct cached {
    int32_t block;
    bool ready = false;
    std::shared_ptr<const layout> data;
  };
  mutable std::mutex cache_mutex;
  mutable std::condition_variable cache_ready;
  // Entries are shared: a row waiting for one keeps it alive even if it is
  // dropped from the list meanwhile.
  mutable std::list<std::shared_ptr<cached>> cache;  // most recently used first

  int32_t length(int32_t k) const { return static_cast<int32_t>(offsets[k + 1] - offsets[k]); }
  const uint8_t* sequence(int32_t k) const { return codes + offsets[k]; }
};

namespace {

// Rows are handed out in order, so once the first row of a block has its
// layout no later row asks for an earlier block: the cache needs the current
// block and the next one, laid out ahead (rows still working on an older
// block keep theirs alive).
constexpr size_t cached_layouts = 2;

// A layout pads every lane to its batch's longest line, so a very long line
// would cost its length times the lane count in memory. Such lines are
// scored one pair at a time instead, straight from their codes; at that
// length the single-pair kernel is as fast per cell.
constexpr int32_t long_line = 1 << 20;

// No kernel is wider; per-lane arrays on the stack are sized by it.
constexpr int32_t max_lanes = 512;

// Lays out `members` (already sorted by length) in batches of `width` lanes,
// appending them to `to`.
void lay_out(const pair_plan& p, const int32_t* members, int32_t count, layout& to) {
  auto& [code_offset, max_len, used, lengths, ids, codes] = to;
  const int32_t w = p.width;
  for (int32_t first = 0; first < count; first += w) {
    const int32_t lanes = std::min(w, count - first);
    int32_t longest = 0;
    for (int32_t l = 0; l < lanes; ++l) longest = std::max(longest, p.length(members[first + l]));
    const int64_t at = static_cast<int64_t>(codes.size());
    code_offset.push_back(at);
    max_len.push_back(longest);
    used.push_back(lanes);
    // Room for whole blocks of eight positions; the rows past `longest` are
    // padding that no kernel reads.
    const int64_t rows = (static_cast<int64_t>(longest) + 7) / 8 * 8;
    codes.resize(static_cast<size_t>(at + rows * w));
    uint8_t* out = codes.data() + at;
    const uint8_t* source[max_lanes];
    int32_t length[max_lanes];
    for (int32_t l = 0; l < w; ++l) {
      const bool real = l < lanes;
      const int32_t k = real ? members[first + l] : -1;
      source[l] = real ? p.sequence(k) : nullptr;
      length[l] = real ? p.length(k) : 0;
      lengths.push_back(length[l]);
      ids.push_back(k);
    }
    // Eight lanes by eight positions at a time: gather eight bytes of each
    // lane into a word, transpose the 8x8 bytes in registers and store a
    // word per position, so that loads and stores both run along memory.
    const uint64_t none = 0x0101010101010101ull * no_code;
    for (int32_t l0 = 0; l0 < w; l0 += 8)
      for (int64_t q = 0; q < rows; q += 8) {
        uint64_t a[8];
        for (int32_t r = 0; r < 8; ++r) {
          const int32_t l = l0 + r;
          const int64_t left = length[l] - q;
          if (left >= 8) {
            std::memcpy(&a[r], source[l] + q, 8);
          } else if (left <= 0) {
            a[r] = none;
          } else {
            uint8_t bytes[8];
            for (int32_t c = 0; c < 8; ++c) bytes[c] = c < left ? source[l][q + c] : no_code;
            std::memcpy(&a[r], bytes, 8);
          }
        }
        // a[r] byte c is lane l0 + r at position q + c; afterwards a[c] byte r is.
        for (int32_t r = 0; r < 4; ++r) {
          const uint64_t t = ((a[r] >> 32) ^ a[r + 4]) & 0x00000000FFFFFFFFull;
          a[r] ^= t << 32;
          a[r + 4] ^= t;
        }
        for (int32_t r : {0, 1, 4, 5}) {
          const uint64_t t = ((a[r] >> 16) ^ a[r + 2]) & 0x0000FFFF0000FFFFull;
          a[r] ^= t << 16;
          a[r + 2] ^= t;
        }
        for (int32_t r = 0; r < 8; r += 2) {
          const uint64_t t = ((a[r] >> 8) ^ a[r + 1]) & 0x00FF00FF00FF00FFull;
          a[r] ^= t << 8;
          a[r + 1] ^= t;
        }
        for (int32_t c = 0; c < 8; ++c) std::memcpy(out + (q + c) * w + l0, &a[c], 8);
      }
  }
}

// Few busy lanes do not pay for a whole vector: score them one pair at a
// time. The single-pair kernel only comes close to the batch kernel's cell
// rate on long sequences, so short ones take it only for a lone lane.
bool worth_single_pairs(int32_t live, int32_t width, int64_t m, int64_t longest) {
  if (live <= 1) return true;
  return m >= 1000 && longest >= 1000 && live * 8 <= width;
}

// The layout of the lines after `block`, from the cache or built here. When
// another thread is building it, waits for it; unless `wait` is false, in
// which case returns nothing at once.
std::shared_ptr<const layout> layout_after(const pair_plan& p, int32_t block, bool wait) {
  std::unique_lock<std::mutex> lock(p.cache_mutex);
  for (auto it = p.cache.begin(); it != p.cache.end(); ++it) {
    if ((*it)->block != block) continue;
    const std::shared_ptr<pair_plan::cached> found = *it;
    if (!wait) return nullptr;
    p.cache.splice(p.cache.begin(), p.cache, it);
    p.cache_ready.wait(lock, [&] { return found->ready; });
    return found->data;
  }
  // Not there: claim it, build it without the lock, publish it.
  auto mine = std::make_shared<pair_plan::cached>();
  mine->block = block;
  p.cache.push_front(mine);
  for (auto it = p.cache.end(); p.cache.size() > cached_layouts && it != p.cache.begin();) {
    --it;
    if ((*it)->ready) it = p.cache.erase(it);
  }
  lock.unlock();
  auto built = std::make_shared<layout>();
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(p.n, (int64_t{block} + 1) * p.block_rows));
  std::vector<int32_t> members;
  members.reserve(static_cast<size_t>(p.n - end));
  for (int32_t k : p.by_length)
    if (k >= end) members.push_back(k);
  lay_out(p, members.data(), static_cast<int32_t>(members.size()), *built);
  lock.lock();
  mine->data = built;
  mine->ready = true;
  p.cache_ready.notify_all();
  return built;
}

std::shared_ptr<const layout> lines_after_block(const pair_plan& p, int32_t block) {
  auto here = layout_after(p, block, true);
  // The first row into a block also lays out the next block's lines, so that
  // the other threads, arriving there later, find them ready instead of all
  // waiting for one of them to build them.
  const int64_t next = (int64_t{block} + 1) * p.block_rows;
  if (next < p.row_limit && next + p.block_rows < p.n) layout_after(p, block + 1, false);
  return here;
}

struct row_context {
  const pair_plan& p;
  const uint8_t* query;
  const uint8_t* query_rc;
  int32_t m;
  row_scratch& s;
  std::vector<edge>& out;
};

// Scores one batch on both strands and records its edges. Every used lane
// holds a line after the row.
void score_batch(row_context& r, const batch& b, const int32_t* ids) {
  const pair_plan& p = r.p;
  const int32_t cutoff = p.cutoff;
  const int32_t kernel_cutoff = p.prune ? cutoff : INT32_MIN;

  // A lane is live when, with pruning, its upper bound reaches the cut-off.
  // Both strands have the same lengths, so a bound below the cut-off rules
  // out an edge on either: no score exceeds its bound.
  bool live[max_lanes];
  int32_t live_count = 0;
  for (int32_t l = 0; l < b.used; ++l) {
    live[l] = !p.prune || score_upper_bound(r.m, b.lengths[l]) >= cutoff;
    live_count += live[l];
  }
  if (live_count == 0) return;

  r.s.scores.resize(static_cast<size_t>(b.width));
  r.s.scores_rc.resize(static_cast<size_t>(b.width));
  int32_t* same = r.s.scores.data();
  int32_t* diff = r.s.scores_rc.data();

  // Scores the lanes in `want` (count of them: `wanted`) against `query`.
  auto score = [&](const uint8_t* query, const bool* want, int32_t wanted, int32_t* to) {
    if (worth_single_pairs(wanted, b.width, r.m, b.max_len)) {
      for (int32_t l = 0; l < b.used; ++l)
        if (want[l]) to[l] = p.kernel->score_pair(query, r.m, p.sequence(ids[l]), b.lengths[l]);
    } else {
      p.kernel->score_batch(query, r.m, b, kernel_cutoff, to);
    }
  };
  score(r.query, live, live_count, same);

  // The opposite strand counts only where the same strand missed: a pair
  // whose same-strand score reaches the cut-off is written with that score
  // whatever the other strand gives, so its opposite score is never read.
  // A kernel's inexact answer for a miss is below the cut-off, which is all
  // this test and the one below look at. Without pruning both strands are
  // scored for every lane, as the plain algorithm does.
  bool missed[max_lanes];
  int32_t missed_count = 0;
  for (int32_t l = 0; l < b.used; ++l) {
    missed[l] = live[l] && (same[l] < cutoff || !p.prune);
    missed_count += missed[l];
  }
  if (missed_count) score(r.query_rc, missed, missed_count, diff);

  for (int32_t l = 0; l < b.used; ++l) {
    if (!live[l]) continue;
    if (same[l] >= cutoff)
      r.out.push_back({ids[l], same[l], true});
    else if (diff[l] >= cutoff)
      r.out.push_back({ids[l], diff[l], false});
  }
}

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
  p->block_rows = options.block_rows > 0 ? options.block_rows : 64;
  p->row_limit = options.row_limit > 0 ? std::min(options.row_limit, n) : n;

  auto shorter = [&](int32_t a, int32_t b) { return p->length(a) < p->length(b); };
  for (int32_t k = 0; k < n; ++k) {
    if (k % p->block_rows == 0) p->block_start.push_back(static_cast<int32_t>(p->block_sorted.size()));
    if (p->length(k) >= long_line) {
      p->long_lines.push_back(k);
      continue;
    }
    p->by_length.push_back(k);
    p->block_sorted.push_back(k);
  }
  p->block_start.push_back(static_cast<int32_t>(p->block_sorted.size()));
  std::stable_sort(p->by_length.begin(), p->by_length.end(), shorter);
  for (size_t b = 0; b + 1 < p->block_start.size(); ++b)
    std::stable_sort(p->block_sorted.begin() + p->block_start[b], p->block_sorted.begin() + p->block_start[b + 1],
                     shorter);
  return p;
}

void free_plan(pair_plan* plan) { delete plan; }

void score_row(const pair_plan& p, int32_t i, row_scratch& s, std::vector<edge>& out) {
  const size_t first_edge = out.size();
  const int32_t m = p.length(i);
  const uint8_t* q = p.sequence(i);
  s.query_rc.resize(static_cast<size_t>(m));
  for (int32_t k = 0; k < m; ++k) {
    const uint8_t c = q[m - 1 - k];
    s.query_rc[k] = c == no_code ? no_code : static_cast<uint8_t>(3 - c);
  }
  row_context r{p, q, s.query_rc.data(), m, s, out};

  auto score_layout = [&](const layout& l) {
    for (size_t k = 0; k < l.used.size(); ++k) {
      batch b{p.width, l.used[k], l.max_len[k], l.codes.data() + l.code_offset[k],
              l.lengths.data() + k * p.width};
      score_batch(r, b, l.ids.data() + k * p.width);
    }
  };

  const int32_t block = i / p.block_rows;
  s.ids.clear();
  for (int32_t k = p.block_start[block]; k < p.block_start[block + 1]; ++k)
    if (p.block_sorted[k] > i) s.ids.push_back(p.block_sorted[k]);
  s.own.clear();
  lay_out(p, s.ids.data(), static_cast<int32_t>(s.ids.size()), s.own);
  score_layout(s.own);
  if ((int64_t{block} + 1) * p.block_rows < p.n) score_layout(*lines_after_block(p, block));
  for (auto k = std::upper_bound(p.long_lines.begin(), p.long_lines.end(), i); k != p.long_lines.end(); ++k) {
    int32_t j = *k, n = p.length(j);
    score_batch(r, batch{p.width, 1, n, nullptr, &n}, &j);  // one lane: the single-pair kernel
  }

  // Batches go by length, so the edges come in no order. Where they are
  // dense, placing each at its j and reading the span back beats sorting.
  const size_t found = out.size() - first_edge;
  const size_t span = static_cast<size_t>(p.n - 1 - i);
  if (found > 1 && found * 8 >= span) {
    s.by_j.resize(span);
    s.present.assign(span, 0);
    for (size_t k = first_edge; k < out.size(); ++k) {
      const size_t at = static_cast<size_t>(out[k].j - i - 1);
      s.by_j[at] = out[k];
      s.present[at] = 1;
    }
    size_t to = first_edge;
    for (size_t at = 0; at < span; ++at)
      if (s.present[at]) out[to++] = s.by_j[at];
  } else {
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first_edge), out.end(),
              [](const edge& a, const edge& b) { return a.j < b.j; });
  }
}

}  // namespace kestravin
