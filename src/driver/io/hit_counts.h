// A run against a library (--against): how many edge lines each line of
// the list and each record of the library has in the edge list, for the
// node table to mark the lines without a hit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "compare/edge.h"

namespace kestravin {

class hit_counts {
 public:
  hit_counts(int32_t lines, int32_t records);
  // Row i's edges, from the thread that has the row (one thread a row).
  void add(int32_t i, const std::vector<edge>& edges);
  // One line an earlier run wrote and this one keeps.
  void add_kept(int64_t i, int64_t j);
  uint64_t line(int32_t i) const { return lines_[static_cast<size_t>(i)]; }
  uint64_t record(int32_t j) const { return records_[static_cast<size_t>(j)].load(std::memory_order_relaxed); }

 private:
  std::vector<uint64_t> lines_;
  std::unique_ptr<std::atomic<uint64_t>[]> records_;  // any row's thread adds to any record
};

}  // namespace kestravin
