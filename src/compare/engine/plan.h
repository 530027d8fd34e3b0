// Inside the engine: the plan every row reads, and the layouts that rows of
// one block share.
#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "engine.h"
#include "layout.h"

namespace kestravin {

struct pair_plan {
  const uint8_t* codes;
  const int64_t* offsets;
  int32_t n;
  int32_t cutoff;
  bool prune;
  bool band;
  const kernel_variant* kernel;       // the batch kernel
  const kernel_variant* pair_kernel;  // the single-pair kernel
  int32_t half_cost;                  // kernel_choice::half_cost
  int32_t block_rows;
  int32_t row_limit;  // rows at or past it are never scored
  int32_t width;
  // Lines with identical codes (case and unknown bytes folded, as scoring
  // folds them) have identical rows. With `dedup`, each class of them is
  // scored once per row, through its last line, and the result is copied to
  // every line of the class after the row. Empty without duplicates.
  bool dedup;
  std::vector<int32_t> class_of;     // line -> class
  std::vector<int32_t> class_lines;  // the lines of class c, ascending, at [class_start[c], class_start[c + 1])
  std::vector<int32_t> class_start;
  std::vector<uint8_t> is_last;      // line is the last of its class (every line without dedup)
  // A row's edges by class (each to the last line of a class) serve every
  // later row of its class: they cover every class with a line after it.
  // Kept from the first row of a class that scores them to its last line,
  // within a budget of edges kept at once (past it rows score again), so the
  // memory stays bounded whatever the duplicates.
  // A row serves only rows after it: threads may start rows out of order,
  // and a later row's edges lack the classes whose last line lies between.
  struct kept_row {
    int32_t row = -1;
    std::shared_ptr<const std::vector<edge>> edges;
  };
  mutable std::mutex shared_mutex;
  mutable std::vector<kept_row> class_rows;
  mutable int64_t kept_edges = 0;
  std::vector<int32_t> by_length;     // every line laid out, shortest first
  std::vector<int32_t> long_lines;    // lines never laid out, ascending
  std::vector<int32_t> block_sorted;  // each block's laid-out lines, shortest first
  std::vector<int32_t> block_start;   // block b's lines are block_sorted[block_start[b]..[b + 1])

  // The layouts of the lines after a block, built by the first row that
  // needs one and kept for the few blocks that rows are working on.
  struct cached {
    int32_t block;
    bool ready = false;
    std::shared_ptr<const batch_layout> data;
  };
  mutable std::mutex cache_mutex;
  mutable std::condition_variable cache_ready;
  // Layouts no longer used, kept with their memory for the next one: a new
  // layout per block would come from whichever thread's heap arena built
  // it, and freed arenas do not shrink, so resident memory would grow with
  // the thread count. Declared before `cache`, whose entries return here.
  mutable std::vector<std::unique_ptr<batch_layout>> spare;
  // Entries are shared: a row waiting for one keeps it alive even if it is
  // dropped from the list meanwhile.
  mutable std::list<std::shared_ptr<cached>> cache;  // most recently used first

  int32_t length(int32_t k) const { return static_cast<int32_t>(offsets[k + 1] - offsets[k]); }
  const uint8_t* sequence(int32_t k) const { return codes + offsets[k]; }
};

// The edges by class that an earlier row of line i's class left, if any;
// the last line of the class takes them out of the plan.
std::shared_ptr<const std::vector<edge>> shared_row(const pair_plan& p, int32_t i);
// Leaves row i's edges by class for the later rows of its class.
void keep_row(const pair_plan& p, int32_t i, const edge* by_class, size_t count);

// The layout of the lines after `block`, shared by every row of the block.
std::shared_ptr<const batch_layout> lines_after_block(const pair_plan& p, int32_t block);

}  // namespace kestravin
