// The rows a class leaves for its later rows, under the store's own lock.
#include "compare/engine/shared_rows.h"

#include <algorithm>

#include "compare/engine/row_plan.h"

namespace kestravin {

namespace {

// Edges held at once for the later rows of a class: 2^18 of 12 bytes is 3
// MiB. A dense row at a low cut-off has edges to most of the list, so that
// holds a few dozen such rows, while a few classes of sparse rows need a
// few hundred edges. A row left out is scored again, each class once.
constexpr int64_t edge_budget = int64_t{1} << 18;
// Against a library every line of a class has the whole same row, held from
// the first of them to the last, so a list of shuffled copies holds a row
// for most of its classes at once: 2000 classes of 10 copies with 500 edges
// a row against 2,000 records took 2.2-2.7 s on one thread at 2^18 (a
// quarter of the classes held, the rest scored again) and 0.36 s at 2^20,
// where all fit (3.0 s without sharing; bench/library_bench.cpp, DEDUP=0).
// 2^20 is 12 MiB.
constexpr int64_t library_edge_budget = int64_t{1} << 20;

}  // namespace

shared_rows::shared_rows(const row_plan& plan)
    : plan_(plan), budget_(plan.library() ? library_edge_budget : edge_budget) {
  if (plan.dedup) by_class_.resize(plan.classes.start.size() - 1);
}

std::shared_ptr<const std::vector<edge>> shared_rows::take(int32_t i) {
  const int32_t c = plan_.classes.of[i];
  std::shared_ptr<const std::vector<edge>> found;
  std::lock_guard<std::mutex> lock(mutex_);
  auto& slot = by_class_[c];
  if (!slot.edges || slot.row > i) return found;
  found = slot.edges;
  if (plan_.is_last[i]) {
    held_edges_ -= std::max<int64_t>(1, static_cast<int64_t>(found->size()));
    slot = {};
  }
  return found;
}

void shared_rows::leave(int32_t i, const edge* by_class, size_t count) {
  if (plan_.is_last[i]) return;
  const int64_t cost = std::max<int64_t>(1, static_cast<int64_t>(count));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (by_class_[plan_.classes.of[i]].edges || held_edges_ + cost > budget_) return;
    held_edges_ += cost;
  }
  auto copy = std::make_shared<const std::vector<edge>>(by_class, by_class + count);
  std::lock_guard<std::mutex> lock(mutex_);
  auto& slot = by_class_[plan_.classes.of[i]];
  if (slot.edges)
    held_edges_ -= cost;  // another row of the class got there first
  else
    slot = {i, std::move(copy)};
}

}  // namespace kestravin
