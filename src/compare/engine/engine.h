// The all-pairs engine: scores every pair (i, j), i < j, of a list of code
// strings on both strands, one row i at a time, and reports the edges of a
// row in ascending j. How rows share layouts, and which kernel runs, stays
// inside.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compare/calibrate.h"
#include "compare/kernels/registry.h"

namespace kestravin {

struct edge {
  int32_t j;
  int32_t score;
  bool same_strand;
};

struct plan_options {
  const kernel_variant* kernel = nullptr;  // every kind of call on this one; nullptr: `choice`
  kernel_choice choice;                    // without a batch kernel: static_choice()
  // With a chooser (and no `kernel`), each row takes the kernels it hands
  // out and reports its timed calls back; `choice` is then ignored.
  std::shared_ptr<kernel_chooser> chooser;
  bool prune = true;                       // exact pruning by the cut-off; off: the kernels get no_cutoff
  bool band = true;                        // with pruning, sweep only the cells a pair at the cut-off can cross
  bool dedup = true;                       // identical code strings scored once per row
  int32_t block_rows = 0;                  // rows sharing one layout; 0: automatic
  int32_t row_limit = 0;                   // no row at or past it is scored; 0: none
  // Lines (and library records) at least this long are scored one pair at a
  // time, never laid out; 0: the engine's own limit. Only tests lower it, to
  // reach that path with short lines.
  int32_t long_line = 0;
};

struct pair_plan;  // the list's fixed plan, with the layouts and kept rows that rows share

// A thread's working memory for score_row, reused from row to row.
class row_scratch {
 public:
  row_scratch();
  ~row_scratch();
  row_scratch(const row_scratch&) = delete;
  row_scratch& operator=(const row_scratch&) = delete;
  struct state;
  state& get() { return *state_; }

 private:
  std::unique_ptr<state> state_;
};

// `codes` holds every sequence's codes back to back; sequence k spans
// [offsets[k], offsets[k + 1]). Both must outlive the plan, which a run
// keeps for its whole life.
pair_plan* make_plan(const uint8_t* codes, const int64_t* offsets, int32_t n, int32_t cutoff,
                     const plan_options& options);
// Every line of the list against every record of a library, laid out as
// `library_codes`/`library_offsets` (n_library records), which must outlive
// the plan too. Rows are the list's lines and j indexes the library.
pair_plan* make_cross_plan(const uint8_t* codes, const int64_t* offsets, int32_t n, const uint8_t* library_codes,
                           const int64_t* library_offsets, int32_t n_library, int32_t cutoff,
                           const plan_options& options);
// Appends the edges of row i to `out`, in ascending j. Safe to call from
// several threads at once with one scratch each.
void score_row(const pair_plan& plan, int32_t i, row_scratch& scratch, std::vector<edge>& out);

}  // namespace kestravin
