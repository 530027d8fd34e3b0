// The rows a class leaves for its later rows, under the store's own lock.
#include "compare/engine/kept_rows.h"

#include <algorithm>

#include "compare/engine/plan.h"

namespace kestravin {

namespace {

// Edges kept at once for the later rows of a class: 2^18 of 12 bytes is 3
// MiB. A dense row at a low cut-off has edges to most of the list, so that
// keeps a few dozen such rows, while a few classes of sparse rows need a
// few hundred edges. A row left out is scored again, each class once.
constexpr int64_t kept_edge_budget = int64_t{1} << 18;

}  // namespace

kept_rows::kept_rows(const row_plan& plan) : plan_(plan) {
  if (plan.dedup) by_class_.resize(plan.class_start.size() - 1);
}

std::shared_ptr<const std::vector<edge>> kept_rows::take(int32_t i) {
  const int32_t c = plan_.class_of[i];
  std::shared_ptr<const std::vector<edge>> found;
  std::lock_guard<std::mutex> lock(mutex_);
  auto& slot = by_class_[c];
  if (!slot.edges || slot.row > i) return found;
  found = slot.edges;
  if (plan_.is_last[i]) {
    kept_edges_ -= std::max<int64_t>(1, static_cast<int64_t>(found->size()));
    slot = {};
  }
  return found;
}

void kept_rows::keep(int32_t i, const edge* by_class, size_t count) {
  if (plan_.is_last[i]) return;
  const int64_t cost = std::max<int64_t>(1, static_cast<int64_t>(count));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (by_class_[plan_.class_of[i]].edges || kept_edges_ + cost > kept_edge_budget) return;
    kept_edges_ += cost;
  }
  auto copy = std::make_shared<const std::vector<edge>>(by_class, by_class + count);
  std::lock_guard<std::mutex> lock(mutex_);
  auto& slot = by_class_[plan_.class_of[i]];
  if (slot.edges)
    kept_edges_ -= cost;  // another row of the class got there first
  else
    slot = {i, std::move(copy)};
}

}  // namespace kestravin
