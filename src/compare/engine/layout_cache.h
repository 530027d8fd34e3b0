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
    std::shared_ptr<const batch_layout> data;
  };
  std::shared_ptr<const batch_layout> find_or_build(int32_t block, int32_t width, bool wait);

  const row_plan& plan_;
  const size_t kept_;  // layouts cached: two a width the rows may take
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
