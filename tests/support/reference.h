// The scoring written out once more, independently of the library, for the
// tests to check it against: the table by rule, and the grid cell by cell.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace reference {

// +2 identical bases, +1 a transition (A-G, C-T), -1 a transversion; a byte
// outside ACGTacgt scores -1 against anything, itself included.
inline int64_t pair(char x, char y) {
  auto code = [](char c) -> int {
    switch (c) {
      case 'A': case 'a': return 0;
      case 'C': case 'c': return 1;
      case 'G': case 'g': return 2;
      case 'T': case 't': return 3;
      default: return -1;
    }
  };
  const int p = code(x), q = code(y);
  if (p < 0 || q < 0) return -1;
  if (p == q) return 2;
  return (p ^ q) == 2 ? 1 : -1;
}

// Needleman-Wunsch, gap -2 a base: one grid row kept, 64-bit cells.
inline int64_t score(const std::string& a, const std::string& b) {
  const size_t n = b.size();
  std::vector<int64_t> row(n + 1);
  for (size_t j = 0; j <= n; ++j) row[j] = -2 * static_cast<int64_t>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int64_t diag = row[0];
    row[0] = -2 * static_cast<int64_t>(i);
    for (size_t j = 1; j <= n; ++j) {
      const int64_t up = row[j];
      row[j] = std::max({diag + pair(a[i - 1], b[j - 1]), up - 2, row[j - 1] - 2});
      diag = up;
    }
  }
  return row[n];
}

// The overlap score (--ends free) over the whole grid: borders at 0, the
// best cell of the last row or the last column (0 at least: a corner).
inline int64_t overlap_score(const std::string& a, const std::string& b) {
  const size_t m = a.size(), n = b.size();
  std::vector<int64_t> h((m + 1) * (n + 1), 0);
  auto at = [&](size_t i, size_t j) -> int64_t& { return h[i * (n + 1) + j]; };
  for (size_t i = 1; i <= m; ++i)
    for (size_t j = 1; j <= n; ++j)
      at(i, j) = std::max({at(i - 1, j - 1) + pair(a[i - 1], b[j - 1]), at(i - 1, j) - 2, at(i, j - 1) - 2});
  int64_t best = 0;
  for (size_t j = 0; j <= n; ++j) best = std::max(best, at(m, j));
  for (size_t i = 0; i <= m; ++i) best = std::max(best, at(i, n));
  return best;
}

// The same over the whole (m+1) x (n+1) grid, as literally as it is defined.
inline int64_t full_grid(const std::string& a, const std::string& b) {
  const size_t m = a.size(), n = b.size();
  std::vector<int64_t> h((m + 1) * (n + 1));
  auto at = [&](size_t i, size_t j) -> int64_t& { return h[i * (n + 1) + j]; };
  for (size_t j = 0; j <= n; ++j) at(0, j) = -2 * static_cast<int64_t>(j);
  for (size_t i = 0; i <= m; ++i) at(i, 0) = -2 * static_cast<int64_t>(i);
  for (size_t i = 1; i <= m; ++i)
    for (size_t j = 1; j <= n; ++j)
      at(i, j) = std::max({at(i - 1, j - 1) + pair(a[i - 1], b[j - 1]), at(i - 1, j) - 2, at(i, j - 1) - 2});
  return at(m, n);
}

}  // namespace reference

// Whole edge lists, as the run writes them.
namespace kestravin {
struct tir_list;
struct plan_options;
}  // namespace kestravin

namespace reference {

// The literal algorithm: distance_calculate on both strands of every pair,
// the opposite strand against efIR of the later line.
std::string plain_edges(const std::vector<std::string>& lines, int32_t cutoff);
// The same by overlap_score (--ends free) on both strands.
std::string overlap_edges(const std::vector<std::string>& lines, int32_t cutoff);

// The same scores of every pair, both strands, computed once per list, and
// the edge list at any cut-off from them.
struct plain_scores {
  std::vector<std::vector<int32_t>> same, diff;
  explicit plain_scores(const std::vector<std::string>& lines);
  std::string edges(int32_t cutoff) const;
};

// The engine's edge list for rows [first, last) only, one thread.
std::string engine_edges(const kestravin::tir_list& list, int32_t cutoff, const kestravin::plan_options& options,
                         int32_t first, int32_t last);

// The lines of a text as the TIR list reader splits it (line feed only, no
// extra line after a final one), and the list read from it.
std::vector<std::string> split_lines(const std::string& text);
kestravin::tir_list read_list(const std::string& text);

// Lines joined with a line feed after each.
std::string join(const std::vector<std::string>& lines);

// The connected components of n nodes joined by `edges`, by depth-first
// search, numbered from 0 by decreasing size, ties by smallest member.
std::vector<int32_t> families(int32_t n, const std::vector<std::pair<int32_t, int32_t>>& edges);

}  // namespace reference
