// The plan: the order in which lines are laid out, and the cache of the
// layouts that the rows of a block share.
#include "plan.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "../kernels/abi.h"
#include "../kernels/registry.h"

namespace kestravin {

namespace {

// Rows are handed out in order, so once the first row of a block has its
// layout no later row asks for an earlier block: the cache needs the current
// block and the next one, laid out ahead (rows still working on an older
// block keep theirs alive).
constexpr size_t cached_layouts = 2;
// Layouts kept for reuse: those the cache drops while rows of older blocks
// still hold them come back one by one, so a few cover the turnover. With
// reuse, 100,000 lines of 30-150 bp (gen_workload 9 100000 30 150) at
// cut-off 200, -t 0 (15 CPUs), 64-row blocks, peaked at 98 and 89 MB
// (/usr/bin/time -v, two runs) against 209 and 211 MB without.
constexpr size_t spare_layouts = 4;

// A layout pads every lane to its batch's longest line, so a very long line
// would cost its length times the lane count in memory. Such lines are
// scored one pair at a time instead, straight from their codes; at that
// length the single-pair kernel is as fast per cell (kernel_bench: a 5-20 kb
// batch and a 50 kb pair run at comparable cell rates), and 2^20 keeps a
// 64-lane layout of one such batch at 64 MiB.
constexpr int32_t long_line = 1 << 20;

// Rows that share one layout of the later lines. More rows per block make
// that shared layout cheaper per row, but every row also lays out the lines
// of its own block after it, which grows with the block. Measured on a
// shared 15-CPU EPYC (AVX2), one run each unless said, outputs identical:
// 100,000 lines of 30-150 bp (gen_workload 9 100000 30 150), cut-off 200,
// -t 0: 64 rows 8.59 s / 7.94 s and 98 / 89 MB peak, 256 rows 6.93 s /
// 6.11 s and 82 / 76 MB; one thread, cut-off 60, 2,000 lines (seed 1) 0.27
// to 0.47 s either way, 8,000 lines (seed 3) 3.65-3.86 s at 64 and 3.56-3.73
// s at 256. So 256; bench/perf.sh is the benchmark to re-tune it with.
constexpr int32_t default_block_rows = 256;

// Which lengths some row of a block can score: with pruning, a line that the
// pair bound rules out for every row of the block would only widen a batch
// and grow the layout (a 1 Mb line among short ones), so it is left out.
// best_possible(m, n) rises with m up to m = n and falls after it, so the
// best row for a length n is the longest row not longer than n or the
// shortest not shorter.
struct length_filter {
  bool all;
  int32_t cutoff;
  std::vector<int32_t> rows;  // the block's row lengths, ascending
  length_filter(const pair_plan& p, int32_t block) : all(!p.prune), cutoff(p.cutoff) {
    if (all) return;
    const int64_t first = int64_t{block} * p.block_rows;
    const int64_t end = std::min<int64_t>({p.n, p.row_limit, first + p.block_rows});
    for (int64_t i = first; i < end; ++i) rows.push_back(p.length(static_cast<int32_t>(i)));
    std::sort(rows.begin(), rows.end());
  }
  bool operator()(int32_t n) const {
    if (all) return true;
    const auto at = std::lower_bound(rows.begin(), rows.end(), n);
    if (at != rows.end() && kernels::best_possible(*at, n) >= cutoff) return true;
    return at != rows.begin() && kernels::best_possible(*(at - 1), n) >= cutoff;
  }
};

// The layout of the lines after `block`, from the cache or built here. When
// another thread is building it, waits for it; unless `wait` is false, in
// which case returns nothing at once.
std::shared_ptr<const batch_layout> layout_after(const pair_plan& p, int32_t block, bool wait) {
  // Entries dropped from the cache are let go after the lock: the last
  // reference to a layout hands it back to `spare`, which takes the lock.
  std::vector<std::shared_ptr<pair_plan::cached>> dropped;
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
    if ((*it)->ready) {
      dropped.push_back(std::move(*it));
      it = p.cache.erase(it);
    }
  }
  std::unique_ptr<batch_layout> reused;
  if (!p.spare.empty()) {
    reused = std::move(p.spare.back());
    p.spare.pop_back();
  }
  lock.unlock();
  if (!reused) reused.reset(new batch_layout);
  reused->clear();
  std::shared_ptr<batch_layout> built(reused.release(), [&p](batch_layout* l) {
    std::unique_ptr<batch_layout> back(l);
    std::lock_guard<std::mutex> hold(p.cache_mutex);
    if (p.spare.size() < spare_layouts) p.spare.push_back(std::move(back));
  });
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(p.n, (int64_t{block} + 1) * p.block_rows));
  std::vector<int32_t> members;
  members.reserve(static_cast<size_t>(p.n - end));
  const length_filter scorable(p, block);
  for (int32_t k : p.by_length)
    if (k >= end && p.is_last[k] && scorable(p.length(k))) members.push_back(k);
  lay_out(p.codes, p.offsets, p.width, members.data(), static_cast<int32_t>(members.size()), *built);
  lock.lock();
  mine->data = built;
  mine->ready = true;
  p.cache_ready.notify_all();
  return built;
}

// Classes of identical code strings, numbered by first line. The memory is
// linear in the list: a class per line at most, and a hash table of views
// into the codes, which the plan does not own but which outlive it.
void find_classes(pair_plan& p, bool wanted) {
  p.dedup = false;
  p.is_last.assign(static_cast<size_t>(p.n), 1);
  if (!wanted || p.n < 2) return;
  std::unordered_map<std::string_view, int32_t> seen;
  seen.reserve(static_cast<size_t>(p.n));
  std::vector<int32_t> class_of(static_cast<size_t>(p.n));
  int32_t classes = 0;
  for (int32_t k = 0; k < p.n; ++k) {
    const std::string_view codes(reinterpret_cast<const char*>(p.sequence(k)), static_cast<size_t>(p.length(k)));
    class_of[k] = seen.emplace(codes, classes).first->second;
    if (class_of[k] == classes) ++classes;
  }
  if (classes == p.n) return;  // nothing to share
  p.dedup = true;
  p.class_start.assign(static_cast<size_t>(classes) + 1, 0);
  for (int32_t c : class_of) ++p.class_start[c + 1];
  for (int32_t c = 0; c < classes; ++c) p.class_start[c + 1] += p.class_start[c];
  p.class_lines.resize(static_cast<size_t>(p.n));
  std::vector<int32_t> fill(p.class_start.begin(), p.class_start.end() - 1);
  for (int32_t k = 0; k < p.n; ++k) p.class_lines[fill[class_of[k]]++] = k;
  for (int32_t k = 0; k < p.n; ++k) p.is_last[k] = p.class_lines[p.class_start[class_of[k] + 1] - 1] == k;
  p.class_of = std::move(class_of);
  p.class_rows.resize(static_cast<size_t>(classes));
}

// Edges kept at once for the later rows of a class: 2^18 of 12 bytes is 3
// MiB. At cut-off 5 a row of 20,000 lines has some 13,000 edges, so that
// keeps a few dozen such rows; 20 classes (bench/perf.sh "copies") need 400
// edges. A row left out is scored again, each class once.
constexpr int64_t kept_edge_budget = int64_t{1} << 18;

}  // namespace

std::shared_ptr<const std::vector<edge>> shared_row(const pair_plan& p, int32_t i) {
  const int32_t c = p.class_of[i];
  std::shared_ptr<const std::vector<edge>> found;
  std::lock_guard<std::mutex> lock(p.shared_mutex);
  auto& slot = p.class_rows[c];
  if (!slot.edges || slot.row > i) return found;
  found = slot.edges;
  if (p.is_last[i]) {
    p.kept_edges -= std::max<int64_t>(1, static_cast<int64_t>(found->size()));
    slot = {};
  }
  return found;
}

void keep_row(const pair_plan& p, int32_t i, const edge* by_class, size_t count) {
  if (p.is_last[i]) return;
  const int64_t cost = std::max<int64_t>(1, static_cast<int64_t>(count));
  {
    std::lock_guard<std::mutex> lock(p.shared_mutex);
    if (p.class_rows[p.class_of[i]].edges || p.kept_edges + cost > kept_edge_budget) return;
    p.kept_edges += cost;
  }
  auto copy = std::make_shared<const std::vector<edge>>(by_class, by_class + count);
  std::lock_guard<std::mutex> lock(p.shared_mutex);
  auto& slot = p.class_rows[p.class_of[i]];
  if (slot.edges)
    p.kept_edges -= cost;  // another row of the class got there first
  else
    slot = {i, std::move(copy)};
}

std::shared_ptr<const batch_layout> lines_after_block(const pair_plan& p, int32_t block) {
  auto here = layout_after(p, block, true);
  // The first row into a block also lays out the next block's lines, so that
  // the other threads, arriving there later, find them ready instead of all
  // waiting for one of them to build them.
  const int64_t next = (int64_t{block} + 1) * p.block_rows;
  if (next < p.row_limit && next + p.block_rows < p.n) layout_after(p, block + 1, false);
  return here;
}

pair_plan* make_plan(const uint8_t* codes, const int64_t* offsets, int32_t n, int32_t cutoff,
                     const plan_options& options) {
  auto* p = new pair_plan();
  p->codes = codes;
  p->offsets = offsets;
  p->n = n;
  p->cutoff = cutoff;
  p->prune = options.prune;
  p->band = options.band;
  const kernel_choice choice = options.kernel  ? kernel_choice{options.kernel, options.kernel, 0}
                               : options.choice.batch ? options.choice
                                                      : static_choice();
  p->kernel = choice.batch;
  p->pair_kernel = choice.pair ? choice.pair : choice.batch;
  p->half_cost = choice.half_cost;
  p->width = p->kernel->width;
  p->block_rows = options.block_rows > 0 ? options.block_rows : default_block_rows;
  p->row_limit = options.row_limit > 0 ? std::min(options.row_limit, n) : n;

  find_classes(*p, options.dedup);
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

}  // namespace kestravin
