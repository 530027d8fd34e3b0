/*
 * Lists the optimal alignments of two strings the literal way. A full grid of best scores is
 * filled first, then a recursive walk from its last corner follows each step that explains a
 * cell's score. Each completed path is compared with the best one kept so far, and a final tally
 * counts how the others differ. Ties can multiply the paths quickly, so a limit stops the walk.
 */
#include "figures_reference.h"

#include <algorithm>
#include <vector>

#include "reference.h"

namespace reference {

namespace {

bool is_base(char c) {
  switch (c) {
    case 'A': case 'C': case 'G': case 'T': case 'a': case 'c': case 'g': case 't': return true;
    default: return false;
  }
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

struct walker {
  const std::string &a, &b;
  std::vector<int64_t> h;  // (m + 1) x (n + 1)
  int64_t max_paths;
  optimal_alignments& out;
  counted_alignment path;  // the columns from the current cell to (m, n), last first
  bool overflow = false;

  int64_t at(size_t i, size_t j) const { return h[i * (b.size() + 1) + j]; }

  std::vector<std::pair<int64_t, int64_t>> keys;  // (matches, gaps) of every optimal alignment

  // The rule over the whole list: the first alignment with the most
  // matches, and of those the fewest gaps.
  void finish() {
    // Exactly max_paths alignments still fit; the next one sets overflow, which ends the rest of
    // the walk.
    if (static_cast<int64_t>(keys.size()) >= max_paths) {
      overflow = true;
      return;
    }
    keys.emplace_back(path.matches, path.gaps);
    const counted_alignment& c = out.chosen;
    // Strict comparisons keep the earlier alignment on a full tie. For AA against A the walk tries
    // the diagonal first and finds AA/-A before AA/A-, both with one match and one gap, so AA/-A
    // stays.
    if (keys.size() == 1 || path.matches > c.matches || (path.matches == c.matches && path.gaps < c.gaps))
      out.chosen = path;
  }

  void tally() {
    out.paths = static_cast<int64_t>(keys.size());
    for (const auto& k : keys) {
      if (k.first < out.chosen.matches) ++out.matches_differ;
      if (k.first == out.chosen.matches && k.second > out.chosen.gaps) ++out.gaps_differ;
    }
  }

  void column(char x, char y, int64_t score, bool undo) {
    const int64_t sign = undo ? -1 : 1;
    path.score += sign * score;
    // Two equal bytes that are not bases, such as N and N, are no match and fall through to the
    // score test.
    if (x == '-' || y == '-')
      path.gaps += sign;
    else if (is_base(x) && is_base(y) && upper(x) == upper(y))
      path.matches += sign;
    else if (score == 1)
      path.transitions += sign;
    else
      path.others += sign;
    if (undo) {
      path.top.pop_back();
      path.bottom.pop_back();
    } else {
      path.top.push_back(x);
      path.bottom.push_back(y);
    }
  }

  // Every way back from (i, j) to (0, 0) through predecessors that give the
  // cell its optimum.
  void walk(size_t i, size_t j) {
    if (overflow) return;
    if (i == 0 && j == 0) {
      // The columns were pushed last first, so they are turned round for finish and then put back,
      // since the callers still undo their columns by popping from the end.
      counted_alignment done = path;
      std::reverse(path.top.begin(), path.top.end());
      std::reverse(path.bottom.begin(), path.bottom.end());
      finish();
      path = done;
      return;
    }
    const int64_t here = at(i, j);
    if (i > 0 && j > 0 && at(i - 1, j - 1) + pair(a[i - 1], b[j - 1]) == here) {
      column(a[i - 1], b[j - 1], pair(a[i - 1], b[j - 1]), false);
      walk(i - 1, j - 1);
      column(a[i - 1], b[j - 1], pair(a[i - 1], b[j - 1]), true);
    }
    if (i > 0 && at(i - 1, j) - 2 == here) {
      column(a[i - 1], '-', -2, false);
      walk(i - 1, j);
      column(a[i - 1], '-', -2, true);
    }
    if (j > 0 && at(i, j - 1) - 2 == here) {
      column('-', b[j - 1], -2, false);
      walk(i, j - 1);
      column('-', b[j - 1], -2, true);
    }
  }
};

}  // namespace

bool optimal_figures(const std::string& a, const std::string& b, optimal_alignments& out, int64_t max_paths) {
  out = optimal_alignments();
  walker w{a, b, {}, max_paths, out, {}, false, {}};
  const size_t m = a.size(), n = b.size();
  w.h.resize((m + 1) * (n + 1));
  auto cell = [&](size_t i, size_t j) -> int64_t& { return w.h[i * (n + 1) + j]; };
  for (size_t i = 0; i <= m; ++i)
    for (size_t j = 0; j <= n; ++j) {
      if (i == 0 || j == 0) {
        cell(i, j) = -2 * static_cast<int64_t>(i + j);
        continue;
      }
      cell(i, j) = std::max({cell(i - 1, j - 1) + pair(a[i - 1], b[j - 1]), cell(i - 1, j) - 2, cell(i, j - 1) - 2});
    }
  w.walk(m, n);
  // Needs the final chosen alignment, so it runs after the walk; on overflow it covers only the
  // paths kept until then.
  w.tally();
  return !w.overflow;
}

std::string reverse_complement(const std::string& s) {
  std::string out(s.rbegin(), s.rend());
  for (char& c : out) {
    switch (c) {
      case 'A': c = 'T'; break;
      case 'C': c = 'G'; break;
      case 'G': c = 'C'; break;
      case 'T': c = 'A'; break;
      case 'a': c = 't'; break;
      case 'c': c = 'g'; break;
      case 'g': c = 'c'; break;
      case 't': c = 'a'; break;
      // Bytes other than the eight letters above, N included, become N, so ACGT followed by a CR
      // gives NACGT.
      default: c = 'N';
    }
  }
  return out;
}

}  // namespace reference
