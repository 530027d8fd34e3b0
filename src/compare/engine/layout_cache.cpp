// The layouts of the lines after each block: looked up, built and handed
// back for reuse under the cache's own lock.
#include "compare/engine/layout_cache.h"

#include <algorithm>

#include "compare/dispatch/calibrate.h"
#include "compare/engine/reach.h"
#include "compare/engine/row_plan.h"
#include "compare/kernels/abi.h"

namespace kestravin {

namespace {

// Rows are handed out in order, so once the first row of a block has its
// layout only the rows already handed out ask for an earlier block: the
// cache holds the current block and the next one, laid out ahead, and
// remembers older ones only as long as such rows hold them. Forgetting them
// sooner (by use, as the cache once did) had late rows lay out their block a
// second time: on 100,000 lines at 15 threads, six layouts of three blocks
// were alive at once.
//
// Layouts kept for reuse: a new layout per block would come from whichever
// thread's heap arena built it, and freed arenas do not shrink, so resident
// memory would grow with the thread count (about twice the peak, on a long
// list at many threads, with none kept). In step, one layout comes back as
// the next is built, so one covers the turnover; each is about the list's
// size, so more would cost as much as they save.
constexpr size_t spare_layouts = 1;

// The lengths of the rows of a block, which decide what its layout holds.
std::vector<int32_t> block_row_lengths(const row_plan& p, int32_t block) {
  std::vector<int32_t> rows;
  if (!kernels::prunes(p.cutoff.kernels)) return rows;
  const int64_t first = int64_t{block} * p.block_rows;
  const int64_t end = std::min<int64_t>({p.list.n, p.row_limit, first + p.block_rows});
  for (int64_t i = first; i < end; ++i) rows.push_back(p.length(static_cast<int32_t>(i)));
  return rows;
}

}  // namespace

layout_cache::layout_cache(const row_plan& plan) : plan_(plan) {}

// Only the width most rows take is laid out ahead: the plan's own while the
// chooser is still trying its candidates, then the chosen one. A row at
// another width (a trial row, the runner-up's check rows) lays out its own
// block only, since the next block's rows will mostly not take that width;
// laid out ahead at every width, a 1,000,000-line list held six layouts of
// about its own size while the trial ran.
bool layout_cache::worth_laying_ahead(int32_t width) const {
  const kernel_chooser* chooser = plan_.kernels.chooser.get();
  if (!chooser) return true;
  return width == (chooser->decided() ? chooser->choice().batch->width : plan_.kernels.width);
}

// From the cache or built here. When another thread is building it, waits
// for it; unless `wait` is false, in which case returns nothing at once.
std::shared_ptr<const batch_layout> layout_cache::find_or_build(int32_t block, int32_t width, bool wait) {
  const row_plan& p = plan_;
  // Entries dropped from the cache are let go after the lock: the last
  // reference to a layout hands it back to `spare_`, which takes the lock.
  std::vector<std::shared_ptr<const batch_layout>> dropped;
  std::unique_lock<std::mutex> lock(mutex_);
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if ((*it)->block != block || (*it)->width != width) continue;
    const std::shared_ptr<cached> found = *it;
    if (!wait) return nullptr;
    ready_.wait(lock, [&] { return found->ready; });
    if (found->data) return found->data;
    if (auto held = found->left.lock()) return held;
    // Gone: laid out again below. While this row waited, another may have
    // dropped the entry already.
    const auto still = std::find(cache_.begin(), cache_.end(), found);
    if (still != cache_.end()) cache_.erase(still);
    break;
  }
  // Not there: claim it, build it without the lock, publish it.
  auto mine = std::make_shared<cached>();
  mine->block = block;
  mine->width = width;
  cache_.push_front(mine);
  newest_ = std::max(newest_, block);
  for (auto it = cache_.begin(); it != cache_.end();) {
    cached& c = **it;
    if (c.ready && c.data && c.block + 1 < newest_) {
      c.left = c.data;
      dropped.push_back(std::move(c.data));
    }
    if (c.ready && !c.data && c.left.expired())
      it = cache_.erase(it);
    else
      ++it;
  }
  std::unique_ptr<batch_layout> reused;
  if (!spare_.empty()) {
    reused = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  if (!reused) reused.reset(new batch_layout);
  reused->clear();
  std::shared_ptr<batch_layout> built(reused.release(), [this](batch_layout* l) {
    std::unique_ptr<batch_layout> back(l);
    std::lock_guard<std::mutex> hold(mutex_);
    if (spare_.size() < spare_layouts) spare_.push_back(std::move(back));
  });
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(p.list.n, (int64_t{block} + 1) * p.block_rows));
  std::vector<int32_t> members;
  members.reserve(static_cast<size_t>(p.list.n - end));
  const reach_filter scorable(p.cutoff.kernels, p.ends, block_row_lengths(p, block));
  for (int32_t k : p.square().by_length)
    if (k >= end && p.is_last[k] && scorable(p.length(k))) members.push_back(k);
  lay_out(p.list.codes, p.list.offsets, width, members.data(), static_cast<int32_t>(members.size()), *built);
  lock.lock();
  mine->data = built;
  mine->ready = true;
  ready_.notify_all();
  return built;
}

std::shared_ptr<const batch_layout> layout_cache::after_block(int32_t block, int32_t width) {
  auto here = find_or_build(block, width, true);
  // The first row into a block also lays out the next block's lines, so that
  // the other threads, arriving there later, find them ready instead of all
  // waiting for one of them to build them.
  const int64_t next = (int64_t{block} + 1) * plan_.block_rows;
  if (next < plan_.row_limit && next + plan_.block_rows < plan_.list.n && worth_laying_ahead(width))
    find_or_build(block + 1, width, false);
  return here;
}

}  // namespace kestravin
