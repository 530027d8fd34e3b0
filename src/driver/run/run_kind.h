// The seam between the two kinds of run: a square run scores every pair of
// the list, a run against a library (--against) every line of the list
// against every record of the library. Everything the kinds do differently
// is asked of this one interface; the run (run.h) holds one and never asks
// which it is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "compare/dispatch/calibrate.h"
#include "compare/code_strings.h"
#include "compare/engine/engine.h"
#include "driver/io/node_files.h"
#include "driver/io/run_record.h"
#include "driver/io/tir_list.h"
#include "driver/run/parts.h"

namespace kestravin {

struct edge_filters;
struct run_config;
struct run_summary;
class row_sink;

// The targets j that row i is scored against: [first, last).
struct target_span {
  int64_t first, last;
  uint64_t size() const { return static_cast<uint64_t>(last - first); }
};

class run_kind {
 public:
  virtual ~run_kind() = default;
  // The rows of part `part` of `parts`.
  virtual row_range part_rows(int32_t part, int32_t parts) const = 0;
  // The pairs of row i: (i, j) for every j of the span.
  virtual target_span targets_of(int32_t row) const = 0;
  // Pairs in `rows`: what progress counts up to.
  virtual uint64_t pairs(const row_range& rows) const = 0;
  // The kernels for `rows`: timed on a sample of the run's own pairs when
  // the run is long enough, its cells estimated from the cut-off.
  virtual kernel_calibration choose_kernels(const kernel_request& request, int32_t cutoff, const row_range& rows,
                                            int32_t threads) const = 0;
  virtual owned_plan make_plan(int32_t cutoff, const plan_options& options) const = 0;
  // What an edge's j indexes: the list itself, or the library.
  virtual const tir_list& targets() const = 0;
  // The note, for the message stream, on a filter that no pair of the run
  // can pass by the lengths alone; "" when some pair might.
  virtual std::string filters_never_met(const edge_filters& filters) const = 0;
  // What the record states of the run.
  virtual run_identity identify(const run_config& config) const = 0;
  // Before the rows are scored: what the sink needs to know of the kind.
  virtual void prepare(row_sink& sink) = 0;
  // The node table's part of a run against a library; null for a square run.
  virtual const library_nodes* nodes_of(const row_range& part) = 0;
  // The summary's fields of the kind, its keys among them.
  virtual void summarize(run_summary& summary) const = 0;
};

// What the run asks before there is a kind: the library that `config`
// names (--against), read in full and its names checked with --labels, or
// none for a square run. -1 to go on, or the exit status after saying why
// not.
int read_library(const run_config& config, std::optional<tir_list>& library);
// The kind of a run over `list` (which must outlive it): against `library`
// when there is one, which it keeps, else square.
std::unique_ptr<run_kind> kind_of(const run_config& config, const tir_list& list, std::optional<tir_list> library);

// A square run over `list`, which must outlive it.
std::unique_ptr<run_kind> square_run(const tir_list& list);
// A run of `list` (which must outlive it) against `library`, which it keeps;
// with `count_hits` it counts every line's and record's hits, the node
// table's last column.
std::unique_ptr<run_kind> library_run(const tir_list& list, tir_list library, int32_t best, bool count_hits);

}  // namespace kestravin
