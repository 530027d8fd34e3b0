#include "driver/run/row_sink.h"

#include <algorithm>

#include "compare/codes.h"
#include "compare/dispatch/figure_pass.h"
#include "driver/io/edge_format.h"
#include "driver/io/families.h"
#include "driver/io/family_members.h"
#include "driver/io/node_files.h"

namespace kestravin {

void select_best(std::vector<edge>& edges, int32_t k) {
  if (k <= 0 || edges.size() <= static_cast<size_t>(k)) return;
  const auto better = [](const edge& a, const edge& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.same_strand != b.same_strand) return a.same_strand;
    return a.j < b.j;
  };
  // The order is total, so the first K after the partition are the K best
  // and no others.
  std::nth_element(edges.begin(), edges.begin() + (k - 1), edges.end(), better);
  edges.resize(static_cast<size_t>(k));
  std::sort(edges.begin(), edges.end(), [](const edge& a, const edge& b) { return a.j < b.j; });
}

// A thread's buffers for the figures of its rows, reused from row to row.
struct row_sink::figured {
  figure_scratch scratch;
  std::vector<uint8_t> query_rc;
  std::vector<alignment_figures> all;
  std::vector<edge> edges;              // the edges that pass
  std::vector<alignment_figures> figures;  // and theirs
  std::vector<edge> best;               // room for the selection of --best
  std::vector<edge> fallback;           // the other strands of the edges that failed
  std::vector<alignment_figures> fallback_figures;
  uint64_t dropped_same = 0, dropped_diff = 0;  // the row's pairs a filter dropped, by the strand scored first
};

namespace {

// select_best() on edges that carry their figures in a parallel list. Both
// the edges and the K best stay in ascending j, one edge per j, so each
// selected edge's figures are found by walking forward.
void select_best_figured(std::vector<edge>& edges, std::vector<alignment_figures>& figures, std::vector<edge>& best,
                       int32_t k) {
  if (k <= 0 || edges.size() <= static_cast<size_t>(k)) return;
  best = edges;
  select_best(best, k);
  size_t from = 0;
  for (size_t to = 0; to < best.size(); ++to, ++from) {
    while (edges[from].j != best[to].j) ++from;
    figures[to] = figures[from];  // from >= to: nothing read is overwritten first
  }
  figures.resize(best.size());
  edges.swap(best);
}

}  // namespace

void row_sink::figure_edges(code_strings rows, code_strings targets, kernel_chooser& kernels, bool write,
                            const edge_filters& filters, end_rule ends) {
  kernels_ = &kernels;
  ends_ = ends;
  figures_ = true;
  write_figures_ = write;
  rows_ = rows;
  targets_ = targets;
  filters_ = filters;
  overlap_filters_ = bound_filters(filters);
}

row_sink::figured& row_sink::figure_row(int32_t row, const std::vector<edge>& edges,
                                        std::vector<edge>* failed) const {
  // One set a thread: the workers, and the main thread before them (resume).
  thread_local figured f;
  f.edges.clear();
  f.figures.clear();
  f.dropped_same = f.dropped_diff = 0;
  if (edges.empty()) return f;
  const uint8_t* query = rows_.codes + rows_.offsets[row];
  const int32_t m = static_cast<int32_t>(rows_.offsets[row + 1] - rows_.offsets[row]);
  bool diff = false;
  for (const auto& e : edges) diff |= !e.same_strand || e.other != no_other;
  if (diff) {
    f.query_rc.resize(static_cast<size_t>(m));
    for (int32_t k = 0; k < m; ++k) f.query_rc[static_cast<size_t>(m - 1 - k)] = complement(query[k]);
  }
  f.all.resize(edges.size());
  // The global alignment's figures go in groups through the run's figure
  // kernels, the overlap's one pair at a time.
  auto figures_of = [&](const edge* e, size_t count, alignment_figures* out) {
    if (ends_ == end_rule::free && filters_.any())
      row_overlap_figures(query, f.query_rc.data(), m, targets_.codes, targets_.offsets, e, count, out, f.scratch,
                          overlap_filters_, [&](const alignment_figures& x) { return passes(x, filters_); });
    else if (ends_ == end_rule::free)
      row_overlap_figures(query, f.query_rc.data(), m, targets_.codes, targets_.offsets, e, count, out, f.scratch);
    else
      chosen_row_figures(*kernels_, query, f.query_rc.data(), m, targets_.codes, targets_.offsets, e, count, out,
                         f.scratch);
  };
  figures_of(edges.data(), edges.size(), f.all.data());
  // An edge whose alignment fails a filter falls back on its pair's other
  // strand, when that reached the cut-off too: the pair's edge is the first
  // strand, in the run's strand order, that reaches it and passes.
  f.fallback.clear();
  for (size_t k = 0; k < edges.size(); ++k)
    if (edges[k].other != no_other && !passes(f.all[k], filters_))
      f.fallback.push_back({edges[k].j, edges[k].other, !edges[k].same_strand});
  if (!f.fallback.empty()) {
    f.fallback_figures.resize(f.fallback.size());
    figures_of(f.fallback.data(), f.fallback.size(), f.fallback_figures.data());
  }
  size_t next = 0;  // the fallbacks come in the edges' order
  for (size_t k = 0; k < edges.size(); ++k) {
    if (passes(f.all[k], filters_)) {
      f.edges.push_back(edges[k]);
      f.figures.push_back(f.all[k]);
      continue;
    }
    if (edges[k].other != no_other) {
      const size_t at = next++;
      if (passes(f.fallback_figures[at], filters_)) {
        f.edges.push_back(f.fallback[at]);
        f.figures.push_back(f.fallback_figures[at]);
        continue;
      }
    }
    if (failed) failed->push_back(edges[k]);
    (edges[k].same_strand ? f.dropped_same : f.dropped_diff) += 1;
  }
  return f;
}

void row_sink::format_selected(std::string& text, int32_t row, const std::vector<edge>& edges,
                           const alignment_figures* figures) const {
  if (labels_)
    format_named_row(text, *labels_, *target_labels_, row, edges, figures);
  else if (figures)
    format_row(text, row, edges, figures);
  else
    format_row(text, row, edges);
}

void row_sink::format(std::string& text, int32_t row, const std::vector<edge>& edges) const {
  if (!figures_) return format_selected(text, row, edges, nullptr);
  const figured& f = figure_row(row, edges);
  format_selected(text, row, f.edges, write_figures_ ? f.figures.data() : nullptr);
}

void row_sink::select(int32_t row, std::vector<edge>& edges, std::vector<edge>* failed) const {
  if (failed) failed->clear();
  if (figures_ && filters_.any()) edges = figure_row(row, edges, failed).edges;
  select_best(edges, best_);
}

void row_sink::take(std::string& text, int32_t row, const std::vector<edge>& scored) {
  // The filters first, then --best among the edges that pass; without
  // either the scored edges are used as they are.
  const std::vector<edge>* chosen = &scored;
  figured* f = nullptr;
  if (figures_) {
    f = &figure_row(row, scored);
    chosen = &f->edges;
    if (f->dropped_same) tally_.filtered_same.fetch_add(f->dropped_same, std::memory_order_relaxed);
    if (f->dropped_diff) tally_.filtered_diff.fetch_add(f->dropped_diff, std::memory_order_relaxed);
  }
  if (best_ > 0) {
    uint64_t same = 0;
    for (const auto& e : *chosen) same += e.same_strand;
    if (same) tally_.same_hits.fetch_add(same, std::memory_order_relaxed);
    if (chosen->size() > static_cast<size_t>(best_)) {
      if (f) {
        select_best_figured(f->edges, f->figures, f->best, best_);
      } else {
        // Most rows keep every edge: a copy only for those that do not.
        thread_local std::vector<edge> best;
        best = scored;
        select_best(best, best_);
        chosen = &best;
      }
    }
  }
  const alignment_figures* figures = f && write_figures_ ? f->figures.data() : nullptr;
  if (forest_)
    for (const auto& e : *chosen) forest_->join(row, e.j);
  if (kept_) kept_->add(row, *chosen);
  if (hits_) hits_->add(row, *chosen);
  if (receiver_) receiver_->row(row, *chosen, f ? f->figures.data() : nullptr);
  if (lines_) format_selected(text, row, *chosen, figures);
  uint64_t same = 0;
  for (const auto& e : *chosen) same += e.same_strand;
  // Relaxed: the totals are read only after every worker has been joined.
  if (same) tally_.same_edges.fetch_add(same, std::memory_order_relaxed);
  if (chosen->size() > same) tally_.diff_edges.fetch_add(chosen->size() - same, std::memory_order_relaxed);
}

void row_sink::count_kept(uint64_t same, uint64_t diff) {
  tally_.same_edges += same;
  tally_.diff_edges += diff;
  // The kept lines are what was selected: their hits beyond them are not
  // known, so the count is a lower bound after --resume with --best.
  tally_.same_hits += same;
}

void row_sink::count_dropped(uint64_t same, uint64_t diff) {
  tally_.filtered_same += same;
  tally_.filtered_diff += diff;
}

}  // namespace kestravin
