#include "driver/run/row_sink.h"

#include "compare/codes.h"
#include "compare/figures.h"
#include "driver/io/edge_format.h"
#include "driver/io/families.h"
#include "driver/io/node_files.h"

namespace kestravin {

// A thread's buffers for the figures of its rows, reused from row to row.
struct row_sink::figured {
  figure_scratch scratch;
  std::vector<uint8_t> query_rc;
  std::vector<alignment_figures> all;
  std::vector<edge> edges;              // the edges kept
  std::vector<alignment_figures> figures;  // and theirs
};

void row_sink::figure_edges(code_strings rows, code_strings targets, bool write, const edge_filters& filters) {
  figures_ = true;
  write_figures_ = write;
  rows_ = rows;
  targets_ = targets;
  filters_ = filters;
}

row_sink::figured& row_sink::figure_row(int32_t row, const std::vector<edge>& edges) const {
  // One set a thread: the workers, and the main thread before them (resume).
  thread_local figured f;
  f.edges.clear();
  f.figures.clear();
  if (edges.empty()) return f;
  const uint8_t* query = rows_.codes + rows_.offsets[row];
  const int32_t m = static_cast<int32_t>(rows_.offsets[row + 1] - rows_.offsets[row]);
  bool diff = false;
  for (const auto& e : edges) diff |= !e.same_strand;
  if (diff) {
    f.query_rc.resize(static_cast<size_t>(m));
    for (int32_t k = 0; k < m; ++k) f.query_rc[static_cast<size_t>(m - 1 - k)] = complement(query[k]);
  }
  f.all.resize(edges.size());
  row_figures(query, f.query_rc.data(), m, targets_.codes, targets_.offsets, edges.data(), edges.size(), f.all.data(),
              f.scratch);
  for (size_t k = 0; k < edges.size(); ++k) {
    if (!passes(f.all[k], filters_)) continue;
    f.edges.push_back(edges[k]);
    f.figures.push_back(f.all[k]);
  }
  return f;
}

void row_sink::format_kept(std::string& text, int32_t row, const std::vector<edge>& edges,
                           const alignment_figures* figures) const {
  if (!figures) {
    if (labels_)
      format_named_row(text, *labels_, row, edges);
    else
      format_row(text, row, edges);
  } else if (labels_) {
    format_named_row(text, *labels_, row, edges, figures);
  } else {
    format_row(text, row, edges, figures);
  }
}

void row_sink::format(std::string& text, int32_t row, const std::vector<edge>& edges) const {
  if (!figures_) return format_kept(text, row, edges, nullptr);
  const figured& f = figure_row(row, edges);
  format_kept(text, row, f.edges, write_figures_ ? f.figures.data() : nullptr);
}

void row_sink::keep(int32_t row, std::vector<edge>& edges) const {
  if (!figures_ || !filters_.any()) return;
  edges = figure_row(row, edges).edges;
}

void row_sink::take(std::string& text, int32_t row, const std::vector<edge>& edges) {
  const std::vector<edge>* kept = &edges;
  const alignment_figures* figures = nullptr;
  if (figures_) {
    const figured& f = figure_row(row, edges);
    kept = &f.edges;
    if (write_figures_) figures = f.figures.data();
    if (f.edges.size() != edges.size()) {
      uint64_t same = 0;
      for (const auto& e : edges) same += e.same_strand;
      for (const auto& e : f.edges) same -= e.same_strand;
      tally_.filtered_same.fetch_add(same, std::memory_order_relaxed);
      tally_.filtered_diff.fetch_add(edges.size() - f.edges.size() - same, std::memory_order_relaxed);
    }
  }
  if (forest_)
    for (const auto& e : *kept) forest_->join(row, e.j);
  format_kept(text, row, *kept, figures);
  uint64_t same = 0;
  for (const auto& e : *kept) same += e.same_strand;
  // Relaxed: the totals are read only after every worker has been joined.
  if (same) tally_.same_edges.fetch_add(same, std::memory_order_relaxed);
  if (kept->size() > same) tally_.diff_edges.fetch_add(kept->size() - same, std::memory_order_relaxed);
}

void row_sink::count_kept(uint64_t same, uint64_t diff) {
  tally_.same_edges += same;
  tally_.diff_edges += diff;
}

}  // namespace kestravin
