// The layouts of the lines after a block, shared by the rows of the block.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "compare/engine/layout.h"

namespace kestravin {

struct row_plan;

// Built by the first row that needs one and kept for the few blocks that
// rows are working on.
class layout_cache {
 public:
  explicit layout_cache(const row_plan& plan);
  // The layout of the lines after `block` at `width` lanes, shared by every
  // row of the block that scores at that width.
  std::shared_ptr<const batch_layout> after_block(int32_t block, int32_t width);

 private:
  struct cached {
    int32_t block, width;
    bool ready = false;
    // Held while the block is one of the two newest; after that only rows
    // still on the block hold it, and a late row of theirs finds it here.
    std::shared_ptr<const batch_layout> data;
    std::weak_ptr<const batch_layout> left;
  };
  std::shared_ptr<const batch_layout> find_or_build(int32_t block, int32_t width, bool wait);

  // Whether the first row into a block lays out the next one at `width`.
  bool worth_laying_ahead(int32_t width) const;

  const row_plan& plan_;
  int32_t newest_ = -1;  // the latest block laid out at any width
  std::mutex mutex_;
  std::condition_variable ready_;
  // Layouts no longer used, kept with their memory for the next one: a new
  // layout per block would come from whichever thread's heap arena built
  // it, and freed arenas do not shrink, so resident memory would grow with
  // the thread count. Declared before `cache_`, whose entries return here.
  std::vector<std::unique_ptr<batch_layout>> spare_;
  // Entries are shared: a row waiting for one keeps it alive even if it is
  // dropped from the list meanwhile.
  std::list<std::shared_ptr<cached>> cache_;  // most recently used first
};

}  // namespace kestravin
