// The one step between scoring a row and writing it, on whichever thread
// scored it: the row's edges' figures and filters (--identity,
// --min-identity, ...), its edge lines (indices, or names with --labels),
// its edges joined into the families (--families), and its edges counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/engine/engine.h"
#include "driver/io/edge_filter.h"
#include "driver/run/stats.h"

namespace kestravin {

struct tir_list;
struct alignment_figures;
class family_forest;

// Code strings back to back, string k spanning [offsets[k], offsets[k + 1]).
struct code_strings {
  const uint8_t* codes = nullptr;
  const int64_t* offsets = nullptr;
};

class row_sink {
 public:
  // Rows named by their indices, or by the names of `labels` when given.
  explicit row_sink(const tir_list* labels = nullptr) : labels_(labels) {}
  row_sink(const row_sink&) = delete;
  row_sink& operator=(const row_sink&) = delete;

  // Before the rows are scored: their edges join `forest`'s families.
  void join_into(family_forest* forest) { forest_ = forest; }
  // Before the rows are scored: every edge's figures are computed, row i
  // being `rows`' string i and an edge's j `targets`' string j (the same
  // list in a square run), the edges failing `filters` dropped before
  // anything else sees them, and with `write` the figures written on each
  // edge line. Both must outlive the sink.
  void figure_edges(code_strings rows, code_strings targets, bool write, const edge_filters& filters);

  // Appends a row's edge lines, joins its families and counts its edges.
  // Safe from several threads at once.
  void take(std::string& text, int32_t row, const std::vector<edge>& edges);
  // Appends the lines alone: a row checked against a file, not written.
  void format(std::string& text, int32_t row, const std::vector<edge>& edges) const;
  // Drops the edges of row `row` that fail the filters; none without any.
  void keep(int32_t row, std::vector<edge>& edges) const;
  // Edges an earlier run wrote and this one keeps.
  void count_kept(uint64_t same, uint64_t diff);

  run_tally& tally() { return tally_; }

 private:
  struct figured;
  // The row's edges that pass, with their figures, in the calling thread's
  // buffers.
  figured& figure_row(int32_t row, const std::vector<edge>& edges) const;
  void format_kept(std::string& text, int32_t row, const std::vector<edge>& edges,
                   const alignment_figures* figures) const;

  const tir_list* labels_;
  family_forest* forest_ = nullptr;
  bool figures_ = false, write_figures_ = false;
  code_strings rows_, targets_;
  edge_filters filters_;
  run_tally tally_;
};

}  // namespace kestravin
