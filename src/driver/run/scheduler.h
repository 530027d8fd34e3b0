// The comparison of rows [first, last): rows handed out in order to the
// workers, whose lines go to the edge list in row order; the workers also
// write the blocks of it they complete.
#pragma once

#include <atomic>
#include <cstdint>

namespace kestravin {

struct pair_plan;
class edge_output;

struct row_range {
  int32_t n;            // lines in the list
  int32_t first, last;  // rows to score
  // Pairs in the rows: what progress counts up to.
  uint64_t pairs() const;
};

// Scores the rows on `threads` threads (the calling one included) and hands
// their edge lines to `out` in row order. `pairs_done` counts the pairs
// scored. Returns false once a write has failed; the workers then stop.
bool score_rows(const pair_plan& plan, const row_range& rows, int32_t threads, edge_output& out,
                std::atomic<uint64_t>& pairs_done);

}  // namespace kestravin
