// Which target lengths a set of rows can reach under the pair bound.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "compare/kernels/abi.h"

namespace kestravin {

// With pruning, a target that the pair bound rules out for every row would
// only widen a batch and grow a layout (a 1 Mb line among short ones), so
// layouts leave it out. best_possible(m, n) rises with m up to m = n and
// falls after it, so the best row for a length n is the longest row not
// longer than n or the shortest not shorter. The overlap's best_overlap(m,
// n) = 2 min(m, n) never falls as m rises, and the shortest row not shorter
// than n already gives its most, 2 n, so the same two rows decide.
class reach_filter {
 public:
  // `rows`: the row lengths, in any order.
  reach_filter(int32_t bound, end_rule ends, std::vector<int32_t> rows)
      : bound_(bound), ends_(ends), rows_(std::move(rows)) {
    std::sort(rows_.begin(), rows_.end());
  }
  bool operator()(int32_t n) const {
    if (!kernels::prunes(bound_)) return true;
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), n);
    if (at != rows_.end() && kernels::can_reach(*at, n, bound_, ends_)) return true;
    return at != rows_.begin() && kernels::can_reach(*(at - 1), n, bound_, ends_);
  }

 private:
  int32_t bound_;
  end_rule ends_;
  std::vector<int32_t> rows_;  // ascending
};

}  // namespace kestravin
