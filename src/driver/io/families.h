// Families: the connected components of the graph of the edges written,
// that is single linkage at the cut-off. The edges are joined as the rows
// are scored, from any number of threads, and never kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestravin {

class family_forest {
 public:
  explicit family_forest(int32_t nodes);
  // Puts a and b in one family. Safe to call from several threads at once.
  void join(int32_t a, int32_t b);
  // The node naming a's family: its smallest member.
  int32_t find(int32_t a);
  // Once every join is done: each node's family number, families numbered
  // from 0 by decreasing size, ties by their smallest member.
  std::vector<int32_t> numbers();

 private:
  int32_t nodes_;
  // A parent is never larger than its child, so a root is the smallest
  // node of its tree and no cycle can form whatever the interleaving.
  std::unique_ptr<std::atomic<int32_t>[]> parent_;
};

}  // namespace kestravin
