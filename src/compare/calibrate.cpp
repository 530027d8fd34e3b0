// Which variant is fastest depends on the core as much as on the
// instruction set: some cores split 512-bit operations in two, some run them
// whole, and the pair kernel's memory traffic suits some cores better than
// others. A sample of the run scaled down to a few small calls once chose a
// kernel half as fast as the best on long lines: at that size the variants'
// costs did not show the run's. So the run's own rows are the measurement:
// the first rows of a long run try the candidates, each kind of call timed
// per real cell, and the winners take the rest. Every variant is exact, so
// the choice changes only the time, and no row's work is thrown away.
#include "compare/calibrate.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace kestravin {

namespace {

// A candidate must have timed this many rows (or groups of pair calls), and
// this long in all, before the kind is decided; rows of a run are uneven
// (a row of a short line against the longest lines costs more per cell
// than one in the middle), and a few of them even that out.
constexpr int32_t min_reports = 3;
constexpr double min_seconds = 1e-3;
// However short the rows, a kind is decided after this many of each.
constexpr int32_t max_reports = 16;
// A candidate this many times slower per cell than the best after two rows
// (twice as many after one) cannot win and is tried no more: that bounds
// what a slow variant costs the run while choosing. One short row alone can
// be off by twice (a family list's first rows, bench/choice.sh), so it
// takes two to rule out a candidate that is merely slower.
constexpr double hopeless = 2;
constexpr int32_t rows_to_drop = 2;
// One row in this many goes to the runner-up of each kind, and the row
// before it is timed on the winner: the check costs a row's difference
// between the two now and then, and follows a run whose rows change in
// character (a list sorted by length).
constexpr uint64_t check_every = 64;
// The half costs a wide batch kernel is tried at: its own estimate (0),
// those of a core that runs 256-bit operations at two thirds of, or as fast
// as, 512-bit ones, and one that never splits a batch whose halves both
// have live lanes.
constexpr int32_t half_costs[] = {0, 67, 100, 250};
// A run is worth choosing for when it is long by a nominal single-thread
// rate of the fastest vector kernels, and has rows enough for every
// candidate to take several: the trial rows then cost a small share of it.
// The rate is of the planned cells, the pairs within reach of the cut-off,
// of which the band sweeps a part: 2,000 family lines of 30-150 bp plan
// 1.4e10 cells at cut-off 5 and took 0.15 s on AVX-512 (bench/choice.sh).
constexpr double nominal_rate = 1e11;  // planned cells a second
constexpr double worth_choosing_seconds = 1.0;
constexpr int32_t rows_per_candidate = 50;
// From this length on both sides a pair may go to the single-pair kernel
// (engine/rows.cpp): planned apart.
constexpr int32_t pair_side = 1000;

}  // namespace

void kernel_chooser::row_clock::clear_pairs() {
  for (int k = 0; k < max_pair; ++k) pair_seconds[k] = pair_cells[k] = 0;
}

double kernel_chooser::row_clock::pending_pair_seconds() const {
  double s = 0;
  for (double x : pair_seconds) s += x;
  return s;
}

kernel_chooser::kernel_chooser(std::vector<batch_candidate> batch, std::vector<const kernel_variant*> pair) {
  for (const auto& c : batch) {
    batch_entry e;
    e.c = c;
    batch_.entries.push_back(e);
  }
  if (pair.size() > static_cast<size_t>(max_pair)) pair.resize(static_cast<size_t>(max_pair));
  for (const auto* v : pair) {
    pair_entry e;
    e.variant = v;
    pair_.entries.push_back(e);
  }
  batch_.decided = batch_.entries.size() < 2;
  pair_.decided = pair_.entries.size() < 2;
}

template <class Entry>
void kernel_chooser::add(kind<Entry>& k, int32_t index, double seconds, double cells) {
  if (cells <= 0) return;
  Entry& e = k.entries[static_cast<size_t>(index)];
  e.seconds += seconds;
  e.cells += cells;
  ++e.reports;
}

template <class Entry>
void kernel_chooser::settle(kind<Entry>& k) {
  int32_t best = -1;
  for (size_t i = 0; i < k.entries.size(); ++i) {
    const Entry& e = k.entries[i];
    if (!e.dropped && e.reports > 0 && (best < 0 || e.rate() < k.entries[static_cast<size_t>(best)].rate()))
      best = static_cast<int32_t>(i);
  }
  if (best < 0) return;
  const double best_rate = k.entries[static_cast<size_t>(best)].rate();
  if (!k.decided) {
    bool enough = true, most = true;
    for (auto& e : k.entries) {
      const double limit = e.reports >= rows_to_drop ? hopeless : 2 * hopeless;
      if (!e.dropped && e.reports > 0 && e.rate() > limit * best_rate) e.dropped = true;
      if (e.dropped) continue;
      enough = enough && e.reports >= min_reports && e.seconds >= min_seconds;
      most = most && e.reports >= max_reports;
    }
    k.decided = enough || most;
  }
  if (!k.decided) return;
  k.winner = best;
  k.runner_up = -1;
  for (size_t i = 0; i < k.entries.size(); ++i) {
    const Entry& e = k.entries[i];
    if (static_cast<int32_t>(i) == best || e.dropped || e.reports == 0) continue;
    if (k.runner_up < 0 || e.rate() < k.entries[static_cast<size_t>(k.runner_up)].rate())
      k.runner_up = static_cast<int32_t>(i);
  }
}

kernel_chooser::row_turn kernel_chooser::next_row() {
  std::lock_guard<std::mutex> hold(mutex_);
  row_turn t;
  const uint64_t phase = rows_++ % check_every;
  auto checked = [&](auto& k, int32_t& index) {  // a decided kind: the winner, or a check
    index = k.winner;
    if (k.runner_up < 0) return false;
    if (phase == 0) index = k.runner_up;
    return phase == 0 || phase == check_every - 1;
  };
  if (!batch_.decided) {
    // The candidate with fewest rows timed or under way: threads that take
    // rows at once spread over the candidates.
    int32_t pick = -1;
    for (size_t i = 0; i < batch_.entries.size(); ++i) {
      const batch_entry& e = batch_.entries[i];
      if (e.dropped) continue;
      if (pick < 0 || e.reports + e.in_flight < batch_.entries[static_cast<size_t>(pick)].reports +
                                                    batch_.entries[static_cast<size_t>(pick)].in_flight)
        pick = static_cast<int32_t>(i);
    }
    t.batch = pick;
    t.timed = true;
  } else {
    t.timed = checked(batch_, t.batch);
  }
  if (t.timed) ++batch_.entries[static_cast<size_t>(t.batch)].in_flight;
  if (!pair_.decided) {
    t.pair_trial = true;
    for (size_t i = 0; i < pair_.entries.size(); ++i)
      if (!pair_.entries[i].dropped) t.pair_turns[t.pair_turn_count++] = static_cast<int32_t>(i);
    std::stable_sort(t.pair_turns, t.pair_turns + t.pair_turn_count, [&](int32_t a, int32_t b) {
      return pair_.entries[static_cast<size_t>(a)].reports < pair_.entries[static_cast<size_t>(b)].reports;
    });
    t.pair = t.pair_turns[0];
  } else if (checked(pair_, t.pair)) {
    t.pair_turns[0] = t.pair;
    t.pair_turn_count = 1;
    t.pair_trial = true;  // timed, on one candidate
  }
  const batch_candidate& c = batch_.entries[static_cast<size_t>(t.batch)].c;
  t.choice = {c.variant, pair_.entries[static_cast<size_t>(t.pair)].variant, c.half_cost};
  return t;
}

void kernel_chooser::add_pairs(const row_clock& clock) {
  for (size_t k = 0; k < pair_.entries.size(); ++k)
    add(pair_, static_cast<int32_t>(k), clock.pair_seconds[k], clock.pair_cells[k]);
}

void kernel_chooser::report(const row_turn& turn, const row_clock& clock) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (turn.timed) {
    --batch_.entries[static_cast<size_t>(turn.batch)].in_flight;
    add(batch_, turn.batch, clock.batch_seconds, clock.batch_cells);
    settle(batch_);
  }
  if (turn.pair_trial) {
    add_pairs(clock);
    settle(pair_);
  }
}

bool kernel_chooser::report_pairs(row_turn& turn, const row_clock& clock) {
  std::lock_guard<std::mutex> hold(mutex_);
  add_pairs(clock);
  settle(pair_);
  if (pair_.decided && turn.pair_turn_count > 1) {
    turn.pair_trial = false;
    turn.pair = pair_.winner;
    turn.choice.pair = pair_.entries[static_cast<size_t>(pair_.winner)].variant;
  }
  return turn.pair_trial;
}

const kernel_variant* kernel_chooser::pair_variant(int32_t k) const {
  return pair_.entries[static_cast<size_t>(k)].variant;
}

std::vector<int32_t> kernel_chooser::widths() const {
  std::vector<int32_t> out;
  for (const auto& e : batch_.entries)
    if (std::find(out.begin(), out.end(), e.c.variant->width) == out.end()) out.push_back(e.c.variant->width);
  return out;
}

kernel_choice kernel_chooser::choice() const {
  std::lock_guard<std::mutex> hold(mutex_);
  const batch_candidate& c = batch_.entries[static_cast<size_t>(batch_.winner)].c;
  return {c.variant, pair_.entries[static_cast<size_t>(pair_.winner)].variant, c.half_cost};
}

bool kernel_chooser::decided() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return batch_.decided && pair_.decided;
}

std::vector<kernel_timing> kernel_chooser::timings() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<kernel_timing> out;
  for (const auto& e : batch_.entries)
    out.push_back({"batch", e.c.variant->name, e.c.half_cost, e.seconds, e.cells, e.reports, e.dropped});
  for (const auto& e : pair_.entries)
    out.push_back({"pair", e.variant->name, 0, e.seconds, e.cells, e.reports, e.dropped});
  return out;
}

std::shared_ptr<kernel_chooser> make_chooser() {
  const kernel_choice first = static_choice();
  std::vector<const kernel_variant*> variants{first.batch};
  for (const auto& v : kernel_variants())
    if (&v != first.batch && v.supported() && std::string(v.name) != "scalar") variants.push_back(&v);
  std::vector<kernel_chooser::batch_candidate> batch;
  for (const auto* v : variants) {
    // Only a kernel with a narrower half can split a batch.
    if (v->width < 32 || std::string(v->name) == "scalar") {
      batch.push_back({v, 0});
      continue;
    }
    for (int32_t h : half_costs) batch.push_back({v, h});
  }
  return std::make_shared<kernel_chooser>(std::move(batch), std::move(variants));
}

planned_cells plan_cells(const run_lines& run, int32_t long_side) {
  planned_cells out;
  std::vector<int64_t> lengths(static_cast<size_t>(run.n));
  for (int32_t k = 0; k < run.n; ++k) lengths[k] = run.offsets[k + 1] - run.offsets[k];
  std::sort(lengths.begin(), lengths.end());
  std::vector<double> sums(lengths.size() + 1, 0.0);
  for (size_t k = 0; k < lengths.size(); ++k) sums[k + 1] = sums[k] + static_cast<double>(lengths[k]);
  for (size_t i = 0; i < lengths.size(); ++i) {
    // Every later line is at least as long: the bound 2m - 2(n - m) falls
    // with n, so the pairs within reach of the cut-off end at one length.
    const int64_t m = lengths[i];
    const int64_t reach = (4 * m - static_cast<int64_t>(run.cutoff));
    if (reach < 2 * m) continue;  // not even an identical line reaches it
    const int64_t longest = reach / 2;
    const size_t end = static_cast<size_t>(std::upper_bound(lengths.begin(), lengths.end(), longest) - lengths.begin());
    if (end <= i + 1) continue;
    const double cells = static_cast<double>(m) * (sums[end] - sums[i + 1]);
    (m >= long_side ? out.long_pairs : out.short_pairs) += cells;
  }
  return out;
}

planned_cells plan_cross_cells(const run_lines& list, const run_lines& library, int32_t long_side) {
  planned_cells out;
  std::vector<int64_t> lengths(static_cast<size_t>(library.n));
  for (int32_t k = 0; k < library.n; ++k) lengths[k] = library.offsets[k + 1] - library.offsets[k];
  std::sort(lengths.begin(), lengths.end());
  std::vector<double> sums(lengths.size() + 1, 0.0);
  for (size_t k = 0; k < lengths.size(); ++k) sums[k + 1] = sums[k] + static_cast<double>(lengths[k]);
  // The records a line of m bases can reach have lengths in one range: the
  // bound is 4n - 2m up to n = m and 4m - 2n from there.
  auto first_at_least = [&](int64_t n) {
    return static_cast<size_t>(std::lower_bound(lengths.begin(), lengths.end(), n) - lengths.begin());
  };
  auto cells_between = [&](int64_t m, int64_t lo, int64_t hi) {  // records of lo..hi bases
    if (lo > hi) return 0.0;
    return static_cast<double>(m) * (sums[first_at_least(hi + 1)] - sums[first_at_least(lo)]);
  };
  const int64_t cutoff = list.cutoff;
  for (int32_t i = 0; i < list.n; ++i) {
    const int64_t m = list.offsets[i + 1] - list.offsets[i];
    if (2 * m < cutoff) continue;  // not even an identical record reaches it
    // n >= (cutoff + 2m) / 4, rounded up; n <= (4m - cutoff) / 2, rounded down.
    const int64_t lo = std::max<int64_t>(0, -((-(cutoff + 2 * m)) >> 2));
    const int64_t hi = (4 * m - cutoff) >> 1;
    if (m >= long_side) {
      out.short_pairs += cells_between(m, lo, std::min<int64_t>(hi, long_side - 1));
      out.long_pairs += cells_between(m, std::max<int64_t>(lo, long_side), hi);
    } else {
      out.short_pairs += cells_between(m, lo, hi);
    }
  }
  return out;
}

namespace {

// The choice for a run of `pairs` pairs: of the list's own (no `library`),
// or of the list against the library.
kernel_calibration choose(const run_lines& run, const run_lines* library, uint64_t pairs, int32_t threads) {
  kernel_calibration result;
  result.choice = static_choice();
  result.method = "static";
  const char* forced = std::getenv("KESTRAVIN_KERNEL");
  if (forced && *forced) {
    result.method = "forced";
    return result;
  }
  // KESTRAVIN_CALIBRATE=0 keeps the static choice, =1 lets the rows choose
  // whatever the run's size.
  const char* wanted = std::getenv("KESTRAVIN_CALIBRATE");
  const std::string asked = wanted ? wanted : "";
  if (asked == "0") return result;
  std::shared_ptr<kernel_chooser> chooser = make_chooser();
  if (chooser->decided() || pairs == 0 || (library ? run.n < 1 || library->n < 1 : run.n < 2)) return result;
  // The share of all pairs that this run scores (a part of the list scores
  // fewer), on one thread's time.
  const double all_pairs = library ? static_cast<double>(run.n) * library->n : static_cast<double>(run.n) * (run.n - 1) / 2;
  const double share = static_cast<double>(pairs) / all_pairs / std::max(1, threads);
  const planned_cells cells = library ? plan_cross_cells(run, *library, pair_side) : plan_cells(run, pair_side);
  result.planned_seconds = (cells.short_pairs + cells.long_pairs) * share / nominal_rate;
  const double rows = library ? static_cast<double>(pairs) / library->n : static_cast<double>(run.n);
  const double candidates = static_cast<double>(chooser->timings().size());
  if (asked != "1" && (result.planned_seconds < worth_choosing_seconds || rows < rows_per_candidate * candidates))
    return result;
  result.method = "measured";
  result.chooser = std::move(chooser);
  return result;
}

}  // namespace

kernel_calibration choose_kernels(const run_lines& run, uint64_t pairs, int32_t threads) {
  return choose(run, nullptr, pairs, threads);
}

kernel_calibration choose_cross_kernels(const run_lines& list, const run_lines& library, uint64_t pairs,
                                        int32_t threads) {
  return choose(list, &library, pairs, threads);
}

kernel_calibration settled(const kernel_calibration& k) {
  kernel_calibration out = k;
  if (!k.chooser) return out;
  out.choice = k.chooser->choice();
  out.timings = k.chooser->timings();
  double best[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  for (const auto& t : out.timings)
    if (t.cells > 0) best[t.kind == "pair"] = std::min(best[t.kind == "pair"], t.seconds / t.cells);
  for (const auto& t : out.timings)
    if (t.cells > 0) out.seconds += t.seconds - best[t.kind == "pair"] * t.cells;
  return out;
}

}  // namespace kestravin
