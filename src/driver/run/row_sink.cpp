#include "driver/run/row_sink.h"

#include <algorithm>

#include "driver/io/edge_format.h"
#include "driver/io/families.h"
#include "driver/io/node_files.h"

namespace kestravin {

void keep_best(std::vector<edge>& edges, int32_t k) {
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

void row_sink::format(std::string& text, int32_t row, const std::vector<edge>& edges) const {
  if (labels_)
    format_named_row(text, *labels_, library_ ? *library_ : *labels_, row, edges);
  else
    format_row(text, row, edges);
}

void row_sink::take(std::string& text, int32_t row, const std::vector<edge>& scored) {
  // A copy only when --best drops some: most rows keep every edge.
  std::vector<edge> best;
  const bool selects = best_ > 0 && scored.size() > static_cast<size_t>(best_);
  if (selects) {
    uint64_t same = 0;
    for (const auto& e : scored) same += e.same_strand;
    tally_.same_hits.fetch_add(same, std::memory_order_relaxed);
    best = scored;
    select(best);
  }
  const std::vector<edge>& edges = selects ? best : scored;
  if (forest_)
    for (const auto& e : edges) forest_->join(row, e.j);
  if (hits_) hits_->add(row, edges);
  format(text, row, edges);
  uint64_t same = 0;
  for (const auto& e : edges) same += e.same_strand;
  // Relaxed: the totals are read only after every worker has been joined.
  if (same) tally_.same_edges.fetch_add(same, std::memory_order_relaxed);
  if (same && !selects && best_ > 0) tally_.same_hits.fetch_add(same, std::memory_order_relaxed);
  if (edges.size() > same) tally_.diff_edges.fetch_add(edges.size() - same, std::memory_order_relaxed);
}

void row_sink::count_kept(uint64_t same, uint64_t diff) {
  tally_.same_edges += same;
  tally_.diff_edges += diff;
  // The kept lines are what was selected: their hits beyond them are not
  // known, so the count is a lower bound after --resume with --best.
  tally_.same_hits += same;
}

}  // namespace kestravin
