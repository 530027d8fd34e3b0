// The edges by class that a row leaves for the later rows of its class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "compare/edge.h"

namespace kestravin {

struct row_plan;

// A row's edges by class (each to the last line of a class) serve every
// later row of its class: they cover every class with a line after it.
// Held from the first row of a class that scores them to its last line,
// within a budget of edges held at once (past it rows score again), so the
// memory stays bounded whatever the duplicates.
// A row serves only rows after it: threads may start rows out of order,
// and a later row's edges lack the classes whose last line lies between.
// Against a library a row's edges are its whole row, the same for every
// line of its class.
class shared_rows {
 public:
  explicit shared_rows(const row_plan& plan);
  // The edges by class that an earlier row of line i's class left, if any;
  // the last line of the class takes them out.
  std::shared_ptr<const std::vector<edge>> take(int32_t i);
  // Leaves row i's edges by class for the later rows of its class.
  void leave(int32_t i, const edge* by_class, size_t count);

 private:
  struct shared_row {
    int32_t row = -1;
    std::shared_ptr<const std::vector<edge>> edges;
  };
  const row_plan& plan_;
  const int64_t budget_;  // edges held at once
  std::mutex mutex_;
  std::vector<shared_row> by_class_;
  int64_t held_edges_ = 0;
};

}  // namespace kestravin
