// Inside the engine: the fixed plan every row reads, and beside it the two
// stores that rows share, each behind its own lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "compare/engine/engine.h"
#include "compare/engine/shared_rows.h"
#include "compare/engine/layout_cache.h"
#include "compare/engine/row_plan.h"

namespace kestravin {

struct pair_plan {
  explicit pair_plan(row_plan fixed);
  const row_plan fixed;
  mutable layout_cache layouts;  // of the lines after each block
  mutable shared_rows shared;        // rows by class, for the later rows of their class
  // The pairs each filter's bound cut (bound_cuts), summed row by row.
  mutable std::atomic<uint64_t> cut_identity{0}, cut_coverage{0}, cut_aligned{0};
};

}  // namespace kestravin
