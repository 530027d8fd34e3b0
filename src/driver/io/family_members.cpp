/*
 * Collects the edges of a run and, once the last row is in, turns them into families with a
 * representative, an order of members and a strand for each member. Rows may arrive from several
 * threads under a mutex, but the layout runs on one thread and needs the complete list, which it
 * leaves sorted by falling score. Its steps build on each other: numbering, representatives,
 * spanning forest, strands read outwards from the representatives, and last the conflicts and
 * member order. A separate byte routine reverse-complements sequence text.
 */
#include "driver/io/family_members.h"

#include <algorithm>
#include <numeric>

#include "driver/io/families.h"

namespace kestravin {

void kept_edges::add(int32_t i, const std::vector<edge>& row) {
  if (row.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The strand shares a word with j, so j must not be negative: j = 5 on DiffStrand is kept as
  // 0x80000005.
  for (const edge& e : row)
    edges_.push_back({i, static_cast<uint32_t>(e.j) | (e.same_strand ? 0u : 0x80000000u), e.score});
}

namespace {

// A plain union-find for Kruskal's pass, on one thread.
struct forest {
  std::vector<int32_t> parent;
  explicit forest(int32_t n) : parent(static_cast<size_t>(n)) { std::iota(parent.begin(), parent.end(), 0); }
  // Each step points a node at its grandparent, which shortens the path for later calls: with 3 ->
  // 2 -> 1 -> 0, find(3) leaves 3 under 1.
  int32_t find(int32_t a) {
    while (parent[static_cast<size_t>(a)] != a) a = parent[static_cast<size_t>(a)] = parent[static_cast<size_t>(parent[static_cast<size_t>(a)])];
    return a;
  }
  // False means the two ends were already connected, so the edge would close a cycle and stays out
  // of the tree.
  bool join(int32_t a, int32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return false;
    parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
    return true;
  }
};

}  // namespace

family_layout lay_out(int32_t nodes, const std::vector<int64_t>& offsets, std::vector<kept_edge>& edges) {
  const size_t n = static_cast<size_t>(nodes);
  family_layout out;
  {
    family_forest numbering(nodes);
    for (const kept_edge& e : edges) numbering.join(e.i, e.j());
    out.family = numbering.numbers();
  }
  size_t families = 0;
  // Numbers run from 0 without gaps, so the largest plus one is the count, and no nodes give no
  // families.
  for (const int32_t f : out.family) families = std::max(families, static_cast<size_t>(f) + 1);
  out.size.assign(families, 0);
  for (const int32_t f : out.family) ++out.size[static_cast<size_t>(f)];

  // The representatives: the greatest sum of edge scores, then the longer,
  // then the lower index (the first met, nodes going up).
  std::vector<int64_t> sum(n, 0);
  for (const kept_edge& e : edges) {
    sum[static_cast<size_t>(e.i)] += e.score;
    sum[static_cast<size_t>(e.j())] += e.score;
  }
  const auto length = [&](int32_t k) { return offsets[static_cast<size_t>(k) + 1] - offsets[static_cast<size_t>(k)]; };
  out.representative.assign(families, -1);
  // Strict comparisons keep the earlier node on a full tie. Sums 90, 120, 120 with lengths 300,
  // 500, 400 choose the second node.
  for (int32_t k = 0; k < nodes; ++k) {
    int32_t& r = out.representative[static_cast<size_t>(out.family[static_cast<size_t>(k)])];
    if (r < 0 || sum[static_cast<size_t>(k)] > sum[static_cast<size_t>(r)] ||
        (sum[static_cast<size_t>(k)] == sum[static_cast<size_t>(r)] && length(k) > length(r)))
      r = k;
  }
  sum = {};

  // Kruskal's maximum spanning forest: with the order total, the forest is
  // the one the definition names whatever order the rows came in.
  std::sort(edges.begin(), edges.end(), [](const kept_edge& a, const kept_edge& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.i != b.i) return a.i < b.i;
    return a.j() < b.j();
  });
  std::vector<kept_edge> tree;
  {
    forest f(nodes);
    // Edges 0-1 at 90, 1-2 at 80 and 0-2 at 70 give a tree of the first two.
    for (const kept_edge& e : edges)
      if (f.join(e.i, e.j())) tree.push_back(e);
  }
  // The tree's neighbours of each node, and each node's strand read from
  // its representative outwards.
  std::vector<int64_t> first(n + 1, 0);
  // Degrees are counted one slot up, so that the running sum turns them into start positions:
  // edges 0-1 and 1-2 give 0, 1, 3, 4.
  for (const kept_edge& e : tree) {
    ++first[static_cast<size_t>(e.i) + 1];
    ++first[static_cast<size_t>(e.j()) + 1];
  }
  for (size_t k = 0; k < n; ++k) first[k + 1] += first[k];
  std::vector<int32_t> next(first.back());
  std::vector<uint8_t> diff(first.back());
  {
    // The write positions advance in a copy, because the walk below still needs the starts in
    // `first`.
    std::vector<int64_t> at(first.begin(), first.end() - 1);
    for (const kept_edge& e : tree) {
      const size_t a = static_cast<size_t>(at[static_cast<size_t>(e.i)]++);
      next[a] = e.j();
      diff[a] = e.diff();
      const size_t b = static_cast<size_t>(at[static_cast<size_t>(e.j())]++);
      next[b] = e.i;
      diff[b] = e.diff();
    }
  }
  tree = {};
  out.flipped.assign(n, 0);
  std::vector<uint8_t> seen(n, 0);
  std::vector<int32_t> queue;
  for (const int32_t r : out.representative) {
    queue.assign(1, r);
    seen[static_cast<size_t>(r)] = 1;
    for (size_t q = 0; q < queue.size(); ++q) {
      // Copied by value and reached by index, since push_back may move the queue's storage.
      const int32_t v = queue[q];
      for (int64_t a = first[static_cast<size_t>(v)]; a < first[static_cast<size_t>(v) + 1]; ++a) {
        const int32_t w = next[static_cast<size_t>(a)];
        if (seen[static_cast<size_t>(w)]) continue;
        seen[static_cast<size_t>(w)] = 1;
        // Two DiffStrand edges on a path cancel out: 0, 1, 0 along it.
        out.flipped[static_cast<size_t>(w)] = out.flipped[static_cast<size_t>(v)] ^ diff[static_cast<size_t>(a)];
        queue.push_back(w);
      }
    }
  }

  // Members whose edges disagree with the tree's strands.
  std::vector<uint8_t> disagrees(n, 0);
  // Tree edges agree by construction, so only the others can mark their ends, and a member is
  // marked once however many of its edges disagree.
  for (const kept_edge& e : edges)
    if ((out.flipped[static_cast<size_t>(e.i)] ^ out.flipped[static_cast<size_t>(e.j())]) != e.diff())
      disagrees[static_cast<size_t>(e.i)] = disagrees[static_cast<size_t>(e.j())] = 1;
  out.conflicts.assign(families, 0);
  for (size_t k = 0; k < n; ++k) out.conflicts[static_cast<size_t>(out.family[k])] += disagrees[k];

  // The members, family by family: the representative, then the others
  // by index.
  std::vector<int64_t> place(families + 1, 0);
  for (size_t f = 0; f < families; ++f) place[f + 1] = place[f] + out.size[f];
  out.members.assign(n, 0);
  // Taking the first slot moves the family's position on, so the loop below must skip the
  // representative or it would run into the next family.
  for (size_t f = 0; f < families; ++f) out.members[static_cast<size_t>(place[f]++)] = out.representative[f];
  for (int32_t k = 0; k < nodes; ++k) {
    const size_t f = static_cast<size_t>(out.family[static_cast<size_t>(k)]);
    if (k != out.representative[f]) out.members[static_cast<size_t>(place[f]++)] = k;
  }
  return out;
}

// `from` must not point into `to`, which is resized and overwritten while `from` is read.
void reverse_complement_bytes(const char* from, size_t size, std::string& to) {
  static const struct table {
    char of[256];
    table() : of() {
      // Every byte first maps to itself, so those outside the pairs pass through unchanged.
      for (int c = 0; c < 256; ++c) of[c] = static_cast<char>(c);
      const char* const pairs[] = {"AT", "CG", "RY", "KM", "BV", "DH"};
      for (const char* p : pairs)
        for (int lower = 0; lower < 2; ++lower) {
          const int a = p[0] + lower * ('a' - 'A'), b = p[1] + lower * ('a' - 'A');
          of[a] = static_cast<char>(b);
          of[b] = static_cast<char>(a);
        }
    }
  } complement;
  to.resize(size);
  // The cast keeps bytes above 127 from becoming negative indexes where char is signed. "AACGN"
  // becomes "NCGTT".
  for (size_t k = 0; k < size; ++k) to[size - 1 - k] = complement.of[static_cast<unsigned char>(from[k])];
}

}  // namespace kestravin
