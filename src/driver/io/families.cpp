#include "driver/io/families.h"

#include <algorithm>
#include <utility>

namespace kestravin {

family_forest::family_forest(int32_t nodes) : nodes_(nodes), parent_(new std::atomic<int32_t>[nodes]) {
  for (int32_t k = 0; k < nodes; ++k) parent_[k].store(k, std::memory_order_relaxed);
}

int32_t family_forest::find(int32_t a) {
  for (;;) {
    int32_t p = parent_[a].load(std::memory_order_acquire);
    if (p == a) return a;
    const int32_t g = parent_[p].load(std::memory_order_acquire);
    // Path halving: a may point to its grandparent, still an ancestor. Only
    // a root's parent is ever set by join, and a is no root, so losing this
    // race to another thread's halving loses nothing.
    if (g != p) parent_[a].compare_exchange_weak(p, g, std::memory_order_acq_rel, std::memory_order_acquire);
    a = g;
  }
}

void family_forest::join(int32_t a, int32_t b) {
  for (;;) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a < b) std::swap(a, b);
    // The larger root goes under the smaller, if it still is a root.
    int32_t expected = a;
    if (parent_[a].compare_exchange_strong(expected, b, std::memory_order_acq_rel, std::memory_order_acquire))
      return;
  }
}

std::vector<int32_t> family_forest::numbers() {
  std::vector<int32_t> root(static_cast<size_t>(nodes_));
  std::vector<int32_t> count(static_cast<size_t>(nodes_), 0);
  for (int32_t k = 0; k < nodes_; ++k) ++count[static_cast<size_t>(root[static_cast<size_t>(k)] = find(k))];
  // Roots in node order are the families in order of their smallest member;
  // a stable sort by size keeps that order among equals.
  std::vector<int32_t> order;
  for (int32_t k = 0; k < nodes_; ++k)
    if (root[static_cast<size_t>(k)] == k) order.push_back(k);
  std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    return count[static_cast<size_t>(x)] > count[static_cast<size_t>(y)];
  });
  // count is done with: reuse it for each root's number.
  for (size_t f = 0; f < order.size(); ++f) count[static_cast<size_t>(order[f])] = static_cast<int32_t>(f);
  for (auto& r : root) r = count[static_cast<size_t>(r)];
  return root;
}

}  // namespace kestravin
