// All-pairs scoring, one row at a time.
//
// Rows come in blocks of consecutive line numbers. Every row of a block
// needs the lines after the block, so those are laid out once per block, in
// one order by length for the whole list: the lanes of a batch then have
// nearly equal lengths (a batch costs its longest lane) and the cost of the
// layout is shared by the block's rows. The lines inside the block after the
// row are laid out for that row alone; there are few of them. Against a
// library every row needs every record, so the library is laid out once,
// with the plan, and rows only score that layout.
//
// The opposite strand is scored by aligning the reverse complement of the
// query with the targets as they stand. That equals aligning the query with
// the reverse complement of the target: reversing both sequences reverses
// every alignment and keeps its score, and complementing both keeps every
// pair score (x and y score as 3-x and 3-y do; bytes without a code score -1
// on either side and stay without one). So one layout serves both strands.
#include <algorithm>
#include <chrono>
#include <vector>

#include "compare/codes.h"
#include "compare/engine/engine.h"
#include "compare/engine/layout.h"
#include "compare/engine/plan.h"
#include "compare/engine/row_plan.h"
#include "compare/overlap_bound.h"
#include "compare/kernels/abi.h"
#include "compare/dispatch/registry.h"

namespace kestravin {

struct row_state {
  std::vector<uint8_t> query_rc;
  std::vector<int32_t> ids, scores, scores_rc;
  batch_layout own;  // the later lines of the row's own block
  std::vector<edge> by_j;
  std::vector<uint8_t> present;
};

template class scratch<row_state>;

namespace {

// Few busy lanes do not pay for a whole vector: score them one pair at a
// time. The single-pair kernel only comes close to the batch kernel's cell
// rate on long sequences, so short ones take it only for a lone lane.
//
// A batch costs its widest lane on every lane; the pair kernel fills its
// vectors (lanes along the shorter side) but does a few times the work per
// vector of cells (kernel_bench's batch_long against its pair_50k). So from
// about a thousand bases on both sides, a batch whose live lanes hold at
// most 40% of its cells goes faster one pair at a time; the share is not
// sharp (nearby ones ran alike on long lines), only far above the one lane
// in eight it replaced.
bool worth_single_pairs(const batch& b, const bool* live, int32_t wanted, int64_t m) {
  if (wanted <= 1) return true;
  if (m < 1000) return false;
  int64_t cells = 0, longest = 0;
  for (int32_t l = 0; l < b.used; ++l)
    if (live[l]) {
      cells += b.lengths[l];
      longest = std::max<int64_t>(longest, b.lengths[l]);
    }
  return longest >= 1000 && 5 * cells <= 2 * int64_t{b.width} * longest;
}

// The kernels one row scores with: the plan's, or those its chooser hands
// the row, whose timed calls go back to it.
struct kernels_of_row {
  const kernel_variant* batch;
  const kernel_variant* pair;
  int32_t width, half_cost;
  kernel_chooser* chooser = nullptr;
  kernel_chooser::row_turn turn;
  kernel_chooser::row_clock clock;
  int32_t pair_calls = 0;

  explicit kernels_of_row(const row_plan& p)
      : batch(p.kernels.batch), pair(p.kernels.pair), width(p.kernels.width), half_cost(p.kernels.half_cost), chooser(p.kernels.chooser.get()) {
    if (!chooser) return;
    turn = chooser->next_row();
    batch = turn.choice.batch;
    pair = turn.choice.pair;
    width = batch->width;
    half_cost = turn.choice.half_cost;
  }
  ~kernels_of_row() {
    if (chooser && (turn.time_batches() || turn.pair_trial)) chooser->report(turn, clock);
  }
};

// The cells a kernel sweeps for one pair, as the kernels' band leaves them:
// the diagonals within reach of the cut-off, about (best_pair_score (m + n)
// - 2 cutoff) / (best_pair_score - 2 gap) of them, each min(m, n) long. A
// row's time over these compares candidates timed on different rows: a row
// of a short query against lines of its own length sweeps a narrow band,
// one of a long query a wide one, and over the grid's m n cells the two
// differ by several times.
double swept_cells(int64_t m, int64_t n, int32_t bound, bool band) {
  const double grid = static_cast<double>(m) * static_cast<double>(n);
  if (!kernels::prunes(bound) || !band) return grid;
  const int64_t top = best_pair_score * (m + n) - 2 * int64_t{bound};
  if (top < 0) return 0;
  const double diagonals = static_cast<double>(top / (best_pair_score - 2 * gap) + 1);
  return std::min(grid, diagonals * static_cast<double>(std::min(m, n)));
}

using row_clock_type = std::chrono::steady_clock;
double seconds_since(row_clock_type::time_point t) {
  return std::chrono::duration<double>(row_clock_type::now() - t).count();
}

// The cut-off of the pair of the row with a target of length n: the run's,
// or with filters the least score that can pass them when that is higher.
// False when the lengths alone rule every passing alignment out. Batches
// come by length, so the last length's answer is kept.
struct lane_cutoffs {
  const row_plan& p;
  int32_t m;
  int32_t last_n = -1, last_cut = 0;
  bool last_ok = true;
  bound_by last_by = bound_by::none;
  uint64_t cut[4] = {};  // the row's pairs cut, by bound_by

  bool operator()(int32_t n, int32_t& cut_off, bound_by& by) {
    if (!p.cutoff.filters.any()) {
      cut_off = p.cutoff.edge;
      by = bound_by::none;
      return true;
    }
    if (n != last_n) {
      last_n = n;
      const pass_bound b = p.ends == end_rule::free ? least_passing_overlap(m, n, p.cutoff.filters)
                                                     : least_passing_score(m, n, p.cutoff.filters);
      last_ok = b.possible;
      last_by = b.by;
      last_cut = static_cast<int32_t>(std::clamp<int64_t>(std::max<int64_t>(b.least, p.cutoff.edge), INT32_MIN, INT32_MAX));
    }
    cut_off = last_cut;
    by = last_cut > p.cutoff.edge || !last_ok ? last_by : bound_by::none;
    return last_ok;
  }
  void count(bound_by by, uint64_t pairs) { cut[static_cast<int>(by)] += pairs; }

  // The target lengths some passing alignment allows, [lo, hi] (lo > hi:
  // none), so that a batch wholly outside them is passed over at once.
  // Every condition of the bound on the number of aligned columns is
  // monotone in n on either side of m and holds at n = m when it holds
  // anywhere (pass_bound.cpp), so the lengths allowed are one interval
  // around m, found by bisection.
  int64_t lo = 0, hi = INT64_MAX;
  void find_window() {
    if (!p.cutoff.filters.any()) return;
    // The overlap's bound allows the lengths whose shorter side is long
    // enough: an interval around m too (overlap_bound.cpp).
    auto ok = [&](int64_t n) {
      return (p.ends == end_rule::free ? least_passing_overlap(m, n, p.cutoff.filters)
                                       : least_passing_score(m, n, p.cutoff.filters))
          .possible;
    };
    if (!ok(m)) {
      lo = 1, hi = 0;
      return;
    }
    int64_t a = 0, b = m;  // the least n in [0, m] that passes: ok(b), and ok(a) or a == lo
    if (ok(0)) {
      b = 0;
    } else {
      while (b - a > 1) {
        const int64_t mid = a + (b - a) / 2;
        (ok(mid) ? b : a) = mid;
      }
    }
    lo = b;
    a = m, b = int64_t{INT32_MAX} + 1;  // the greatest n that passes: ok(a), !ok(b)
    while (b - a > 1) {
      const int64_t mid = a + (b - a) / 2;
      (ok(mid) ? a : b) = mid;
    }
    hi = a;
  }
  // Batches wholly outside the window, when they are wholly outside the
  // run's cut-off too, only count their pairs as cut.
  bool outside(int32_t shortest, int32_t longest) const { return longest < lo || shortest > hi; }
};

struct row_context {
  const row_plan& p;
  kernels_of_row& kernels;
  const uint8_t* query;
  const uint8_t* query_rc;
  int32_t m;
  row_state& s;
  std::vector<edge>& out;
  // What a lane's id names: a line of the list, or a library record.
  code_strings targets;
  const uint8_t* target(int32_t k) const { return targets.sequence(k); }
  lane_cutoffs cutoffs;
  int32_t row;

  // The pairs a lane stands for: its target's class (with dedup), the lines
  // of it after the row in a square run.
  uint64_t pairs_of(int32_t k) const {
    if (const library_rows* library = p.library()) {
      if (library->classes.of.empty()) return 1;
      const int32_t c = library->classes.of[k];
      return static_cast<uint64_t>(library->classes.start[c + 1] - library->classes.start[c]);
    }
    if (!p.dedup || p.classes.of.empty()) return 1;
    const int32_t c = p.classes.of[k];
    const auto begin = p.classes.lines.begin() + p.classes.start[c], end = p.classes.lines.begin() + p.classes.start[c + 1];
    return static_cast<uint64_t>(end - std::upper_bound(begin, end, row));
  }
};

// Scores one batch on both strands and records its edges. Every used lane
// holds a line after the row, or a library record.
void score_batch(row_context& r, const batch& b, const int32_t* ids) {
  const row_plan& p = r.p;
  const bool pruning = kernels::prunes(p.cutoff.kernels);
  const bool filtered = p.cutoff.filters.any();
  const bool per_lane = filtered || p.strand == strand_rule::best;
  // A lane is live when, with pruning, its upper bound reaches its cut-off,
  // and with filters when some alignment of its lengths can pass them. Both
  // strands have the same lengths, so a lane ruled out is out on either: no
  // score exceeds its bound. Each lane's own cut-off, `cut`, decides its
  // edge; the kernel gets the least of the live lanes', which gives every
  // lane its exact score where that reaches the lane's cut-off (and is at
  // or above the batch's), and otherwise a value below the batch's, so
  // below the lane's too.
  bool live[max_lanes];
  int32_t cut[max_lanes];
  bound_by by[max_lanes];
  int32_t live_count = 0;
  for (int32_t l = 0; l < b.used; ++l) {
    const bool possible = r.cutoffs(b.lengths[l], cut[l], by[l]);
    live[l] = (possible || !pruning) && kernels::can_reach(r.m, b.lengths[l], pruning ? cut[l] : no_cutoff, p.ends);
    if (!live[l] && by[l] != bound_by::none &&
        kernels::can_reach(r.m, b.lengths[l], pruning ? p.cutoff.edge : no_cutoff, p.ends))
      r.cutoffs.count(by[l], r.pairs_of(ids[l]));
    live_count += live[l];
    // Without pruning every lane is scored, and one the lengths rule out
    // can have no edge.
    if (!possible) cut[l] = INT32_MAX;
  }
  if (live_count == 0) return;

  r.s.scores.resize(static_cast<size_t>(b.width));
  r.s.scores_rc.resize(static_cast<size_t>(b.width));
  int32_t* same = r.s.scores.data();
  int32_t* diff = r.s.scores_rc.data();

  kernels_of_row& k = r.kernels;
  const bool banded = p.cutoff.band && p.ends == end_rule::global;  // the overlap sweeps every diagonal
  // One pair call, at the lane's own cut-off; on a row that times its pair
  // calls, by the candidate whose turn it is.
  auto pair_call = [&](const uint8_t* query, int32_t l, int32_t lane_cut) {
    if (!k.turn.pair_trial)
      return k.pair->score_pair(query, r.m, r.target(ids[l]), b.lengths[l], lane_cut, p.cutoff.band, p.ends);
    const int32_t c = k.turn.pair_turns[k.pair_calls++ % k.turn.pair_turn_count];
    const auto start = row_clock_type::now();
    const int32_t s =
        k.chooser->pair_variant(c)->score_pair(query, r.m, r.target(ids[l]), b.lengths[l], lane_cut, p.cutoff.band,
                                               p.ends);
    k.clock.pair_seconds[c] += seconds_since(start);
    k.clock.pair_cells[c] += swept_cells(r.m, b.lengths[l], lane_cut, banded);
    if (k.clock.pending_pair_seconds() > kernel_chooser::pair_report_seconds) {
      if (!k.chooser->report_pairs(k.turn, k.clock)) k.pair = k.turn.choice.pair;
      k.clock.clear_pairs();
    }
    return s;
  };
  // Scores the lanes in `want` (count of them: `wanted`) against `query`,
  // lane l at kernel cut-off lane_cut[l] or lower (the least of them for a
  // whole batch).
  auto score = [&](const uint8_t* query, const bool* want, int32_t wanted, const int32_t* lane_cut, int32_t* to) {
    if (worth_single_pairs(b, want, wanted, r.m)) {
      for (int32_t l = 0; l < b.used; ++l)
        if (want[l]) to[l] = pair_call(query, l, pruning ? lane_cut[l] : no_cutoff);
    } else {
      int32_t least = INT32_MAX;
      for (int32_t l = 0; l < b.used; ++l)
        if (want[l]) least = std::min(least, lane_cut[l]);
      const int32_t kernel_cut = pruning ? least : no_cutoff;
      // The kernel splits a batch into halves by the row's half cost, where
      // the run chooses one.
      batch measured = b;
      measured.half_cost = k.half_cost;
      // Lanes with cut-offs of their own (filters, or the best strand's
      // opposite pass) take them, and the lanes not wanted none at all;
      // a run without either keeps the one cut-off of the batch.
      int32_t own[max_lanes];
      if (per_lane && pruning) {
        for (int32_t l = 0; l < b.used; ++l) own[l] = want[l] ? lane_cut[l] : INT32_MAX;
        measured.cutoffs = own;
      }
      if (!k.turn.time_batches()) {
        k.batch->score_batch(query, r.m, measured, kernel_cut, to);
        return;
      }
      const auto start = row_clock_type::now();
      k.batch->score_batch(query, r.m, measured, kernel_cut, to);
      k.clock.batch_seconds += seconds_since(start);
      for (int32_t l = 0; l < b.used; ++l)
        if (want[l]) k.clock.batch_cells += swept_cells(r.m, b.lengths[l], kernel_cut, banded);
    }
  };
  score(r.query, live, live_count, cut, same);

  // Which lanes the opposite strand is scored for, and at what cut-off.
  // Under the first-strand rule without filters it counts only where the
  // same strand missed: a pair whose same-strand score reaches the cut-off
  // is written with that score whatever the other strand gives. With
  // filters the same strand's edge may fail them and the opposite strand
  // then stands in, so every live lane is scored at its cut-off. Under the
  // best-strand rule without filters the opposite strand counts only where
  // it beats the same strand, so its cut-off is the same strand's score + 1
  // where that reached the cut-off (below it, the kernel's inexact answer
  // is below the cut-off too, and the lane's own cut-off is the floor). A
  // kernel's inexact answer for a miss is below the cut-off it was given,
  // which is all the tests below look at. Without pruning both strands are
  // scored for every lane, as the plain algorithm does.
  bool other[max_lanes];
  int32_t other_cut[max_lanes];
  int32_t other_count = 0;
  for (int32_t l = 0; l < b.used; ++l) {
    other_cut[l] = cut[l];
    if (!live[l]) {
      other[l] = false;
    } else if (!pruning || filtered) {
      other[l] = true;
    } else if (p.strand == strand_rule::first) {
      other[l] = same[l] < cut[l];
    } else {
      other[l] = true;
      if (same[l] >= cut[l]) other_cut[l] = same[l] == INT32_MAX ? INT32_MAX : same[l] + 1;
    }
    other_count += other[l];
  }
  if (other_count) score(r.query_rc, other, other_count, other_cut, diff);

  // Gathered here and appended at once: one growth check a batch.
  edge found[max_lanes];
  int32_t count = 0;
  for (int32_t l = 0; l < b.used; ++l) {
    if (!live[l]) continue;
    const bool same_in = same[l] >= cut[l];
    // At other_cut, and so at the lane's cut-off (other_cut >= cut).
    const bool diff_in = other[l] && diff[l] >= other_cut[l];
    // What the filters may fall back on: with them every lane's other
    // strand was scored at the lane's cut-off, so diff_in is exact.
    const bool same_first =
        same_in && (p.strand == strand_rule::first || !diff_in || same[l] >= diff[l]);
    if (same_first)
      found[count++] = {ids[l], same[l], true, filtered && diff_in ? diff[l] : no_other};
    else if (diff_in)
      found[count++] = {ids[l], diff[l], false, filtered && same_in ? same[l] : no_other};
    else if (by[l] != bound_by::none)
      r.cutoffs.count(by[l], r.pairs_of(ids[l]));
  }
  r.out.insert(r.out.end(), found, found + count);
}

// The pairs of a batch that no passing alignment's lengths allow, counted
// as cut by the filter behind each one's bound.
void count_cut_batch(row_context& r, const batch& b, const int32_t* ids) {
  for (int32_t l = 0; l < b.used; ++l)
    if (kernels::can_reach(r.m, b.lengths[l], r.p.cutoff.edge, r.p.ends)) {
      int32_t unused;
      bound_by by;
      r.cutoffs(b.lengths[l], unused, by);
      r.cutoffs.count(by, r.pairs_of(ids[l]));
    }
}

// A layout's lines come shortest first (the square run's order by length,
// the library's), so with filters the batches before the row's window of
// lengths and after it are passed over with a look at their first and last
// lanes; with the cut counts asked for, their pairs are counted still.
void score_layout(row_context& r, const batch_layout& l) {
  const row_plan& p = r.p;
  const int32_t width = r.kernels.width;
  const bool window = p.cutoff.filters.any() && kernels::prunes(p.cutoff.kernels);
  for (size_t k = 0; k < l.used.size(); ++k) {
    batch b{width, l.used[k], l.codes.data() + l.code_offset[k], l.lengths.data() + k * width, p.cutoff.band, 0,
            p.ends};
    const int32_t* ids = l.ids.data() + k * width;
    if (window && r.cutoffs.outside(b.lengths[0], b.lengths[b.used - 1])) {
      if (p.cutoff.count_cuts) count_cut_batch(r, b, ids);
      // Every later batch is longer still.
      if (b.lengths[0] > r.cutoffs.hi && !p.cutoff.count_cuts) break;
      continue;
    }
    score_batch(r, b, ids);
  }
}

// A target too long to lay out, on its own: one lane goes to the single-pair
// kernel.
void score_alone(row_context& r, int32_t j, int32_t n) {
  score_batch(r, batch{r.kernels.width, 1, nullptr, &n, r.p.cutoff.band, 0, r.p.ends}, &j);
}

void add_cuts(const pair_plan& plan, const lane_cutoffs& c) {
  if (c.cut[1]) plan.cut_identity.fetch_add(c.cut[1], std::memory_order_relaxed);
  if (c.cut[2]) plan.cut_coverage.fetch_add(c.cut[2], std::memory_order_relaxed);
  if (c.cut[3]) plan.cut_aligned.fetch_add(c.cut[3], std::memory_order_relaxed);
}

// Batches go by length, so the edges from `first_edge` on come in no order;
// their j lie in [base, base + span). Where they are dense, placing each at
// its j and reading the span back beats sorting.
void order_by_j(std::vector<edge>& out, size_t first_edge, int32_t base, size_t span, row_state& s) {
  const size_t found = out.size() - first_edge;
  if (found > 1 && found * 8 >= span) {
    s.by_j.resize(span);
    s.present.assign(span, 0);
    for (size_t k = first_edge; k < out.size(); ++k) {
      const size_t at = static_cast<size_t>(out[k].j - base);
      s.by_j[at] = out[k];
      s.present[at] = 1;
    }
    size_t to = first_edge;
    for (size_t at = 0; at < span; ++at)
      if (s.present[at]) out[to++] = s.by_j[at];
  } else {
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first_edge), out.end(),
              [](const edge& a, const edge& b) { return a.j < b.j; });
  }
}

// Row i against the library's one layout. Lines of one class have the same
// row whole, so with duplicates in the list a row that an earlier row of its
// class has left is copied out. Records of one library class score alike,
// so each class is scored through its first record and its edge is copied
// to the others: the same score on the same strand, as scoring them would
// give.
void score_library_row(const pair_plan& plan, const library_rows& library, int32_t i, const row_plan& p,
                       const uint8_t* q, const uint8_t* q_rc, int32_t m, row_state& s,
                       std::vector<edge>& out) {
  std::shared_ptr<const std::vector<edge>> shared;
  if (p.dedup) shared = plan.shared.take(i);
  if (shared) {
    out.insert(out.end(), shared->begin(), shared->end());
    return;
  }
  kernels_of_row kernels(p);
  row_context r{p, kernels, q, q_rc, m, s, out, library.records, {p, m}, i};
  r.cutoffs.find_window();
  const size_t first_edge = out.size();
  score_layout(r, library.layout_at(r.kernels.width));
  for (int32_t j : library.long_records) score_alone(r, j, library.records.length(j));
  add_cuts(plan, r.cutoffs);
  if (!library.classes.of.empty()) {
    const size_t scored = out.size();
    for (size_t k = first_edge; k < scored; ++k) {
      const edge e = out[k];
      const int32_t c = library.classes.of[e.j];
      for (int32_t at = library.classes.start[c] + 1; at < library.classes.start[c + 1]; ++at)
        out.push_back({library.classes.lines[at], e.score, e.same_strand, e.other});
    }
  }
  order_by_j(out, first_edge, 0, static_cast<size_t>(library.records.n), s);
  if (p.dedup) plan.shared.leave(i, out.data() + first_edge, out.size() - first_edge);
}

}  // namespace

bound_cuts cuts_of(const pair_plan& plan) {
  return {plan.cut_identity.load(std::memory_order_relaxed), plan.cut_coverage.load(std::memory_order_relaxed),
          plan.cut_aligned.load(std::memory_order_relaxed)};
}

void score_row(const pair_plan& plan, int32_t i, row_scratch& scratch, std::vector<edge>& out) {
  const row_plan& p = plan.fixed;
  row_state& s = scratch.get();
  const size_t first_edge = out.size();
  const int32_t m = p.length(i);
  const uint8_t* q = p.sequence(i);
  s.query_rc.resize(static_cast<size_t>(m));
  for (int32_t k = 0; k < m; ++k) {
    s.query_rc[k] = complement(q[m - 1 - k]);
  }
  if (const library_rows* library = p.library()) {
    score_library_row(plan, *library, i, p, q, s.query_rc.data(), m, s, out);
    return;
  }
  const square_rows& square = p.square();

  // With duplicates, a row of a class that an earlier row has scored is
  // only copied out.
  std::shared_ptr<const std::vector<edge>> shared;
  if (p.dedup) shared = plan.shared.take(i);
  if (!shared) {
    kernels_of_row kernels(p);
    row_context r{p, kernels, q, s.query_rc.data(), m, s, out, p.list, {p, m}, i};
    r.cutoffs.find_window();
    const int32_t block = i / p.block_rows;
    s.ids.clear();
    for (int32_t k = square.block_start[block]; k < square.block_start[block + 1]; ++k)
      if (square.block_sorted[k] > i && p.is_last[square.block_sorted[k]] &&
          kernels::can_reach(m, p.length(square.block_sorted[k]), p.cutoff.kernels, p.ends))
        s.ids.push_back(square.block_sorted[k]);
    s.own.clear();
    lay_out(p.list.codes, p.list.offsets, kernels.width, s.ids.data(), static_cast<int32_t>(s.ids.size()), s.own);
    score_layout(r, s.own);
    if ((int64_t{block} + 1) * p.block_rows < p.list.n)
      score_layout(r, *plan.layouts.after_block(block, kernels.width));
    for (auto k = std::upper_bound(square.long_lines.begin(), square.long_lines.end(), i); k != square.long_lines.end();
         ++k) {
      if (p.is_last[*k]) score_alone(r, *k, p.length(*k));
    }
    add_cuts(plan, r.cutoffs);
  }

  // Each class was scored through its last line; every line of it after
  // the row gets the same edge.
  // A scored edge already names its class's last line; only the other lines
  // of classes with several are added, so a list with few duplicates pays
  // little for the sharing.
  if (p.dedup) {
    auto copy_to_class = [&](const edge& e, bool with_last) {
      const int32_t c = p.classes.of[e.j];
      const auto begin = p.classes.lines.begin() + p.classes.start[c];
      const auto end = p.classes.lines.begin() + p.classes.start[c + 1] - (with_last ? 0 : 1);
      for (auto j = std::upper_bound(begin, end, i); j < end; ++j) out.push_back({*j, e.score, e.same_strand, e.other});
    };
    if (shared) {
      for (const edge& e : *shared) copy_to_class(e, true);
    } else {
      const size_t scored = out.size() - first_edge;
      plan.shared.leave(i, out.data() + first_edge, scored);
      for (size_t k = first_edge; k < first_edge + scored; ++k) {
        const edge e = out[k];
        const int32_t c = p.classes.of[e.j];
        if (p.classes.start[c + 1] - p.classes.start[c] > 1) copy_to_class(e, false);
      }
    }
  }

  order_by_j(out, first_edge, i + 1, static_cast<size_t>(p.list.n - 1 - i), s);
}

}  // namespace kestravin
