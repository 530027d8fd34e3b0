/*
 * Builds edge lists as text in two ways, by scoring every pair of lines on both strands and by
 * running the engine's plan row by row, so that the strings can be compared. Both write through
 * the same format_edge, so a mistake in the layout would not show as a difference. The rest splits
 * and joins list text and numbers connected components from a list of node pairs.
 */
#include "reference.h"

#include <stdexcept>

#include "compare/compare.h"
#include "compare/engine/engine.h"
#include "compare/engine/plan.h"
#include "driver/io/edge_format.h"
#include "driver/io/tir_list.h"
#include "list_split.h"

namespace reference {

std::string plain_edges(const std::vector<std::string>& lines, int32_t cutoff) {
  std::vector<std::string> reverse;
  for (const auto& s : lines) reverse.push_back(efIR(s));
  std::string out;
  const int32_t n = static_cast<int32_t>(lines.size());
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      const int32_t same = distance_calculate(lines[i], lines[j]);
      const int32_t diff = distance_calculate(lines[i], reverse[j]);
      // The same strand wins whenever it reaches the cut-off, even if the other scores higher: at
      // cut-off 50, same 50 and diff 80 give an edge of 50 marked true.
      if (same >= cutoff)
        kestravin::format_edge(out, i, {j, same, true});
      else if (diff >= cutoff)
        kestravin::format_edge(out, i, {j, diff, false});
    }
  return out;
}

std::string overlap_edges(const std::vector<std::string>& lines, int32_t cutoff) {
  std::string out;
  const int32_t n = static_cast<int32_t>(lines.size());
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      const int64_t same = overlap_score(lines[i], lines[j]);
      const int64_t diff = overlap_score(lines[i], efIR(lines[j]));
      if (same >= cutoff)
        kestravin::format_edge(out, i, {j, static_cast<int32_t>(same), true});
      else if (diff >= cutoff)
        kestravin::format_edge(out, i, {j, static_cast<int32_t>(diff), false});
    }
  return out;
}

std::string engine_edges(const kestravin::tir_list& list, int32_t cutoff, const kestravin::plan_options& options,
                         int32_t first, int32_t last) {
  kestravin::plan_options limited = options;
  // The plan is limited at the end only; rows before first are skipped by the loop below.
  limited.row_limit = last;
  const kestravin::owned_plan plan = kestravin::make_plan(list.strings(), nullptr, cutoff, limited);
  kestravin::row_scratch scratch;
  std::vector<kestravin::edge> row;
  std::string out;
  for (int32_t i = first; i < last; ++i) {
    row.clear();
    kestravin::score_row(*plan, i, scratch, row);
    for (const auto& e : row) kestravin::format_edge(out, i, e);
  }
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  // Written apart from the reader, so that the two can be held against each
  // other.
  std::vector<std::string> lines;
  size_t at = 0;
  // "a\n\nb" gives "a", "" and "b". A final LF puts at on text.size() and ends the loop, so no
  // empty line follows it.
  while (at < text.size()) {
    const size_t lf = text.find('\n', at);
    if (lf == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  return lines;
}

kestravin::tir_list read_list(const std::string& text) {
  kestravin::tir_list list;
  if (!kestravin::split_lines(text.data(), text.size(), list)) throw std::runtime_error("list too big to index");
  return list;
}

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

std::vector<int32_t> families(int32_t n, const std::vector<std::pair<int32_t, int32_t>>& edges) {
  // Each edge is stored both ways. Its ends must lie in 0..n-1; repeated edges and self-loops
  // change nothing, since a node that has a component is not stacked again.
  std::vector<std::vector<int32_t>> next(static_cast<size_t>(n));
  for (const auto& [a, b] : edges) {
    next[a].push_back(b);
    next[b].push_back(a);
  }
  std::vector<int32_t> component(static_cast<size_t>(n), -1), size, smallest;
  for (int32_t s = 0; s < n; ++s) {
    if (component[s] >= 0) continue;
    const int32_t c = static_cast<int32_t>(size.size());
    size.push_back(0);
    smallest.push_back(s);  // nodes are visited from 0 up
    std::vector<int32_t> stack{s};
    // Marked when stacked, not when popped, so a node reached by several edges is stacked and
    // counted once.
    component[s] = c;
    while (!stack.empty()) {
      const int32_t x = stack.back();
      stack.pop_back();
      ++size[c];
      for (int32_t y : next[x])
        if (component[y] < 0) {
          component[y] = c;
          stack.push_back(y);
        }
    }
  }
  std::vector<int32_t> order(size.size());
  for (size_t c = 0; c < order.size(); ++c) order[c] = static_cast<int32_t>(c);
  // Smallest members differ between components, so no two compare equal and the unstable sort can
  // give only one order.
  std::sort(order.begin(), order.end(),
            [&](int32_t x, int32_t y) { return size[x] != size[y] ? size[x] > size[y] : smallest[x] < smallest[y]; });
  std::vector<int32_t> number(order.size());
  // Inverts order. With n = 5 and edges 1-2 and 3-4 the components have sizes 1, 2, 2; order is 1,
  // 2, 0, number is 2, 0, 1 and the result is 2, 0, 0, 1, 1.
  for (size_t f = 0; f < order.size(); ++f) number[order[f]] = static_cast<int32_t>(f);
  std::vector<int32_t> family(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) family[k] = number[component[k]];
  return family;
}

plain_scores::plain_scores(const std::vector<std::string>& lines) {
  const size_t n = lines.size();
  same.assign(n, std::vector<int32_t>(n));
  // Copies the zeroed table; cells with j <= i stay 0 in both, and edges does not read them.
  diff = same;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      same[i][j] = distance_calculate(lines[i], lines[j]);
      diff[i][j] = distance_calculate(lines[i], efIR(lines[j]));
    }
}

std::string plain_scores::edges(int32_t cutoff) const {
  std::string out;
  const auto n = static_cast<int32_t>(same.size());
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      if (same[i][j] >= cutoff)
        kestravin::format_edge(out, i, {j, same[i][j], true});
      else if (diff[i][j] >= cutoff)
        kestravin::format_edge(out, i, {j, diff[i][j], false});
    }
  return out;
}

}  // namespace reference
