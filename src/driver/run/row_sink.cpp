#include "driver/run/row_sink.h"

#include "driver/io/edge_format.h"
#include "driver/io/families.h"
#include "driver/io/node_files.h"

namespace kestravin {

void row_sink::format(std::string& text, int32_t row, const std::vector<edge>& edges) const {
  if (labels_)
    format_named_row(text, *labels_, row, edges);
  else
    format_row(text, row, edges);
}

void row_sink::take(std::string& text, int32_t row, const std::vector<edge>& edges) {
  if (forest_)
    for (const auto& e : edges) forest_->join(row, e.j);
  format(text, row, edges);
  uint64_t same = 0;
  for (const auto& e : edges) same += e.same_strand;
  // Relaxed: the totals are read only after every worker has been joined.
  if (same) tally_.same_edges.fetch_add(same, std::memory_order_relaxed);
  if (edges.size() > same) tally_.diff_edges.fetch_add(edges.size() - same, std::memory_order_relaxed);
}

void row_sink::count_kept(uint64_t same, uint64_t diff) {
  tally_.same_edges += same;
  tally_.diff_edges += diff;
}

}  // namespace kestravin
