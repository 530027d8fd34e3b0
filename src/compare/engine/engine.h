// The all-pairs engine: scores every pair (i, j), i < j, of a list of code
// strings (or every line i of it against every record j of a library) on
// both strands, one row i at a time, and reports the edges of a row in
// ascending j. How rows share layouts, and which kernel runs, stays inside.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compare/dispatch/calibrate.h"
#include "compare/code_strings.h"
#include "compare/edge.h"
#include "compare/scratch.h"
#include "compare/dispatch/registry.h"
#include "compare/pass_bound.h"

namespace kestravin {

struct plan_options {
  row_kernels kernels;                     // the run's calibration (kernel_calibration::rows())
  bool prune = true;                       // exact pruning by the cut-off; off: the kernels get no_cutoff
  bool band = true;                        // with pruning, sweep only the cells a pair at the cut-off can cross
  bool dedup = true;                       // identical code strings scored once per row
  end_rule ends = end_rule::global;        // the alignment scored: global, or the overlap (its filters' bound: overlap_bound.h)
  int32_t block_rows = 0;                  // rows sharing one layout; 0: automatic
  int32_t row_limit = 0;                   // no row at or past it is scored; 0: none
  // Lines (and library records) at least this long are scored one pair at a
  // time, never laid out; 0: the engine's own limit. Only tests lower it, to
  // reach that path with short lines.
  int32_t long_line = 0;
  // Which strand a pair's edge stands on (edge.h).
  strand_rule strand = strand_rule::first;
  // The filters the driver applies to the edges' figures. Given, each pair's
  // cut-off is also the least score that can pass them (pass_bound.h), and
  // a pair keeps its other strand's score (edge::other) for the filters to
  // fall back on; the edges that come out are then exactly those that
  // filtering every pair's figures would leave, before the filters run.
  pass_filters filters;
  // Count the pairs each filter's bound cuts (cuts_of); off, the batches no
  // length allows are passed over without a look at their lanes.
  bool count_cuts = true;
};

struct pair_plan;  // the list's fixed plan, with the layouts and the rows by class that rows share
// A plan is owned through a std::unique_ptr whose deleter lives beside the
// whole type, so that its owners need not see inside.
struct pair_plan_deleter {
  void operator()(pair_plan* plan) const;
};
using owned_plan = std::unique_ptr<pair_plan, pair_plan_deleter>;

// A thread's working memory for score_row, reused from row to row.
struct row_state;
extern template class scratch<row_state>;
using row_scratch = scratch<row_state>;

// The plan of a square run over `list` (every pair i < j of it), or, given
// a `library`, of a run against it: rows are the list's lines and j indexes
// the library's records. The strings must outlive the plan, which a run
// keeps for its whole life. An edge must reach `cutoff`.
owned_plan make_plan(code_strings list, const code_strings* library, int32_t cutoff, const plan_options& options);
// Appends the edges of row i to `out`, in ascending j. Safe to call from
// several threads at once with one scratch each.
void score_row(const pair_plan& plan, int32_t i, row_scratch& scratch, std::vector<edge>& out);

// With filters, the pairs the rows scored so far left without an edge
// because of a filter's least passing score (pass_bound.h), by the filter
// behind it: pairs the lengths alone ruled out, never scored, and pairs whose
// every strand fell short of a bound above the cut-off (some of which would
// have missed the cut-off too). Identical lines count as the pairs they
// stand for, but a row copied whole from an identical earlier row is not
// counted again.
struct bound_cuts {
  uint64_t identity = 0, coverage = 0, aligned = 0;
};
bound_cuts cuts_of(const pair_plan& plan);

}  // namespace kestravin
