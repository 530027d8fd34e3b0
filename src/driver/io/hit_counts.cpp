#include "driver/io/hit_counts.h"

namespace kestravin {

hit_counts::hit_counts(int32_t lines, int32_t records)
    : lines_(static_cast<size_t>(lines)), records_(new std::atomic<uint64_t>[static_cast<size_t>(records)]()) {}

void hit_counts::add(int32_t i, const std::vector<edge>& edges) {
  lines_[static_cast<size_t>(i)] += edges.size();
  // Relaxed: the counts are read only after every worker has been joined.
  for (const auto& e : edges) records_[static_cast<size_t>(e.j)].fetch_add(1, std::memory_order_relaxed);
}

void hit_counts::add_kept(int64_t i, int64_t j) {
  ++lines_[static_cast<size_t>(i)];
  records_[static_cast<size_t>(j)].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace kestravin
