// Which variant is fastest depends on the core as much as on the
// instruction set: some cores split 512-bit operations in two, some run them
// whole, and the pair kernel's memory traffic suits some cores better than
// others. A sample of the run scaled down to a few small calls once chose a
// kernel half as fast as the best on long lines: at that size the variants'
// costs did not show the run's. So the run's own rows are the measurement:
// the first rows of a long run try the candidates, each kind of call timed
// per swept cell, and the winners take the rest. Every variant is exact, so
// the choice changes only the time, and no row's work is thrown away.
#include "compare/dispatch/calibrate.h"

#include <algorithm>
#include <limits>

#include "compare/kernels/abi.h"

namespace kestravin {

namespace {

// A candidate must have timed this many rows (or groups of pair calls), and
// this long in all, before the kind is decided: rows of a run are uneven
// even per swept cell, and candidates are timed on different rows, so it
// takes several to even that out.
constexpr int32_t min_reports = 6;
constexpr double min_seconds = 2e-3;
// However short the rows, a kind is decided after this many of each.
constexpr int32_t max_reports = 12;
// A candidate this many times slower per cell than the best, both after
// this many rows, cannot win and is tried no more: that bounds what a slow
// variant costs the run while choosing. A few rows alone can be off by
// twice, and a rule quick to drop rules out every fast candidate in turn on
// a long run of uneven rows (doc/performance.md, "The choice"), so only the
// far slower go, and only against a best of as many rows.
constexpr double hopeless = 2.5;
constexpr int32_t rows_to_drop = 4;
// One row in this many goes to the runner-up of each kind, and the row
// before it is timed on the winner: the check costs a row's difference
// between the two now and then, and follows a run whose rows change in
// character (a list sorted by length). Only a runner-up within `close` of
// the winner per cell is checked: checking one far slower costs more than
// it can find.
constexpr uint64_t check_every = 128;
constexpr double close = 1.3;
// The half costs a wide batch kernel is tried at: its own estimate (0),
// those of a core that runs 256-bit operations at two thirds of, or as fast
// as, 512-bit ones, and one that never splits a batch whose halves both
// have live lanes.
constexpr int32_t half_costs[] = {0, 67, 100, 250};
// A run is worth choosing for when it is long by a nominal single-thread
// rate of the fastest vector kernels, and has rows enough for every
// candidate to take several: the trial rows then cost a small share of it.
// The rate is of the planned cells, the pairs within reach of the cut-off,
// of which the band sweeps a part, as the fastest variants ran on a family
// list (doc/performance.md).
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

candidate_trial::candidate_trial(size_t count) : tallies_(count), decided_(count < 2) {}

void candidate_trial::add(int32_t index, double seconds, double cells) {
  if (cells <= 0) return;
  tally& t = tallies_[static_cast<size_t>(index)];
  t.seconds += seconds;
  t.cells += cells;
  ++t.reports;
}

void candidate_trial::settle() {
  auto rate = [&](int32_t i) { return tallies_[static_cast<size_t>(i)].rate(); };
  int32_t best = -1, best_judged = -1;  // of all timed, and of those timed enough to judge others
  for (size_t i = 0; i < tallies_.size(); ++i) {
    const tally& t = tallies_[i];
    if (t.dropped || t.reports == 0) continue;
    if (best < 0 || t.rate() < rate(best)) best = static_cast<int32_t>(i);
    if (t.reports >= rows_to_drop && (best_judged < 0 || t.rate() < rate(best_judged)))
      best_judged = static_cast<int32_t>(i);
  }
  if (best < 0) return;
  if (!decided_) {
    bool enough = true, most = true;
    for (auto& t : tallies_) {
      if (!t.dropped && best_judged >= 0 && t.reports >= rows_to_drop && t.rate() > hopeless * rate(best_judged))
        t.dropped = true;
      if (t.dropped) continue;
      enough = enough && t.reports >= min_reports && t.seconds >= min_seconds;
      most = most && t.reports >= max_reports;
    }
    decided_ = enough || most;
  }
  // The best so far, decided or not: what the run reports if it ends
  // before deciding.
  winner_ = best;
  if (!decided_) return;
  runner_up_ = -1;
  for (size_t i = 0; i < tallies_.size(); ++i) {
    const tally& t = tallies_[i];
    if (static_cast<int32_t>(i) == best || t.dropped || t.reports == 0) continue;
    if (runner_up_ < 0 || t.rate() < rate(runner_up_)) runner_up_ = static_cast<int32_t>(i);
  }
  if (runner_up_ >= 0 && rate(runner_up_) > close * rate(best)) runner_up_ = -1;
}

int32_t candidate_trial::pick(uint64_t row, bool& timed) {
  int32_t pick = winner_;
  timed = false;
  if (!decided_) {
    pick = -1;
    for (size_t i = 0; i < tallies_.size(); ++i) {
      const tally& t = tallies_[i];
      if (t.dropped) continue;
      const tally* p = pick < 0 ? nullptr : &tallies_[static_cast<size_t>(pick)];
      if (!p || t.reports + t.in_flight < p->reports + p->in_flight) pick = static_cast<int32_t>(i);
    }
    timed = true;
  } else if (runner_up_ >= 0) {
    const uint64_t phase = row % check_every;
    if (phase == 0) pick = runner_up_;
    timed = phase == 0 || phase == check_every - 1;
  }
  if (timed) ++tallies_[static_cast<size_t>(pick)].in_flight;
  return pick;
}

std::vector<int32_t> candidate_trial::open() const {
  std::vector<int32_t> out;
  for (size_t i = 0; i < tallies_.size(); ++i)
    if (!tallies_[i].dropped) out.push_back(static_cast<int32_t>(i));
  std::stable_sort(out.begin(), out.end(), [&](int32_t a, int32_t b) {
    return tallies_[static_cast<size_t>(a)].reports < tallies_[static_cast<size_t>(b)].reports;
  });
  return out;
}

kernel_chooser::kernel_chooser(std::vector<batch_candidate> batch, std::vector<const kernel_variant*> pair,
                               std::vector<int32_t> halves, std::vector<const kernel_variant*> figures)
    : batch_(std::move(batch)),
      pair_(pair.begin(), pair.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(pair.size(), max_pair))),
      halves_(std::move(halves)),
      figures_(figures.empty() ? std::vector<const kernel_variant*>{batch_.front().variant} : std::move(figures)),
      batch_trial_(batch_.size()),
      pair_trial_(pair_.size()),
      half_trial_(halves_.size()),
      figure_trial_(figures_.size()) {}

int32_t kernel_chooser::half_of(int32_t batch) const {
  const batch_candidate& c = batch_[static_cast<size_t>(batch)];
  // Only a kernel with a narrower half splits a batch.
  if (halves_.empty() || c.variant->width < 32 || batch != batch_trial_.winner()) return c.half_cost;
  return halves_[static_cast<size_t>(half_trial_.winner())];
}

kernel_chooser::row_turn kernel_chooser::next_row() {
  std::lock_guard<std::mutex> hold(mutex_);
  row_turn t;
  const uint64_t row = rows_++;
  t.batch = batch_trial_.pick(row, t.timed);
  int32_t half_cost = half_of(t.batch);
  const bool halves = !halves_.empty() && batch_[static_cast<size_t>(t.batch)].variant->width >= 32;
  if (halves && batch_trial_.decided() && t.batch == batch_trial_.winner()) {
    // Its own checks fall between the batch kind's.
    t.half = half_trial_.pick(row + check_every / 2, t.half_timed);
    half_cost = halves_[static_cast<size_t>(t.half)];
  }
  bool pair_timed = false;
  t.pair = pair_trial_.pick(row, pair_timed);
  if (pair_timed) {
    pair_trial_.done(t.pair);  // pair calls are reported by candidate, not by row
    t.pair_trial = true;
    if (pair_trial_.decided()) {
      t.pair_turns[t.pair_turn_count++] = t.pair;  // a check, on one candidate
    } else {
      for (int32_t k : pair_trial_.open()) t.pair_turns[t.pair_turn_count++] = k;
      t.pair = t.pair_turns[0];
    }
  }
  t.choice = {batch_[static_cast<size_t>(t.batch)].variant, pair_[static_cast<size_t>(t.pair)], half_cost};
  return t;
}

void kernel_chooser::add_pairs(const row_clock& clock) {
  for (size_t k = 0; k < pair_.size(); ++k)
    pair_trial_.add(static_cast<int32_t>(k), clock.pair_seconds[k], clock.pair_cells[k]);
  pair_trial_.settle();
}

void kernel_chooser::report(const row_turn& turn, const row_clock& clock) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (turn.timed) {
    batch_trial_.add(turn.batch, clock.batch_seconds, clock.batch_cells);
    batch_trial_.done(turn.batch);
    batch_trial_.settle();
  }
  if (turn.half_timed) {
    half_trial_.add(turn.half, clock.batch_seconds, clock.batch_cells);
    half_trial_.done(turn.half);
    half_trial_.settle();
  }
  if (turn.pair_trial) add_pairs(clock);
}

bool kernel_chooser::report_pairs(row_turn& turn, const row_clock& clock) {
  std::lock_guard<std::mutex> hold(mutex_);
  add_pairs(clock);
  if (pair_trial_.decided() && turn.pair_turn_count > 1) {
    turn.pair_trial = false;
    turn.pair = pair_trial_.winner();
    turn.choice.pair = pair_[static_cast<size_t>(turn.pair)];
  }
  return turn.pair_trial;
}

kernel_chooser::figure_turn kernel_chooser::next_figures() {
  figure_turn t;
  if (figures_.size() < 2) return t;  // nothing to choose: no lock
  std::lock_guard<std::mutex> hold(figure_mutex_);
  t.index = figure_trial_.pick(figure_rows_++, t.timed);
  return t;
}

void kernel_chooser::report_figures(const figure_turn& turn, double seconds, double cells) {
  std::lock_guard<std::mutex> hold(figure_mutex_);
  figure_trial_.add(turn.index, seconds, cells);
  figure_trial_.done(turn.index);
  figure_trial_.settle();
}

std::vector<int32_t> kernel_chooser::widths() const {
  std::vector<int32_t> out;
  for (const auto& c : batch_)
    if (std::find(out.begin(), out.end(), c.variant->width) == out.end()) out.push_back(c.variant->width);
  return out;
}

kernel_choice kernel_chooser::choice() const {
  kernel_choice c;
  {
    std::lock_guard<std::mutex> hold(figure_mutex_);
    c.figures = figures_[static_cast<size_t>(figure_trial_.winner())];
  }
  std::lock_guard<std::mutex> hold(mutex_);
  const int32_t w = batch_trial_.winner();
  c.batch = batch_[static_cast<size_t>(w)].variant;
  c.pair = pair_[static_cast<size_t>(pair_trial_.winner())];
  c.half_cost = half_of(w);
  return c;
}

bool kernel_chooser::decided() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return batch_trial_.decided() && pair_trial_.decided();
}

std::vector<kernel_timing> kernel_chooser::timings() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<kernel_timing> out;
  for (size_t i = 0; i < batch_.size(); ++i) {
    const auto& t = batch_trial_.tallies()[i];
    out.push_back({"batch", batch_[i].variant->name, batch_[i].half_cost, t.seconds, t.cells, t.reports, t.dropped});
  }
  for (size_t i = 0; i < halves_.size(); ++i) {
    const auto& t = half_trial_.tallies()[i];
    out.push_back({"half", batch_[static_cast<size_t>(batch_trial_.winner())].variant->name, halves_[i], t.seconds,
                   t.cells, t.reports, t.dropped});
  }
  for (size_t i = 0; i < pair_.size(); ++i) {
    const auto& t = pair_trial_.tallies()[i];
    out.push_back({"pair", pair_[i]->name, 0, t.seconds, t.cells, t.reports, t.dropped});
  }
  return out;
}

namespace {

// The figure pass's candidates: the requested variant's figure kernels, and
// unless the variant is forced or the static choice asked for, each other
// distinct set of figure kernels this CPU runs. A row's cells are its
// edges' grids, m times n each.
std::vector<const kernel_variant*> figure_candidates(const kernel_request& request) {
  std::vector<const kernel_variant*> c{&requested_kernel(request)};
  if (request.asked == choice_asked::forced || request.asked == choice_asked::fixed) return c;
  for (const auto& v : kernel_variants()) {
    if (!v.supported() || !v.figures.count) continue;
    bool seen = false;  // the same figure kernels as a candidate before
    for (const auto* k : c) seen = seen || k->figures.by_width[0].kernel == v.figures.by_width[0].kernel;
    if (!seen) c.push_back(&v);
  }
  return c;
}

// A chooser with nothing to choose for the rows: every row takes the
// static choice, and only the figure pass may be tried.
std::shared_ptr<kernel_chooser> fixed_chooser(const kernel_request& request) {
  const kernel_variant* k = &requested_kernel(request);
  return std::make_shared<kernel_chooser>(std::vector<kernel_chooser::batch_candidate>{{k, 0}},
                                          std::vector<const kernel_variant*>{k}, std::vector<int32_t>{},
                                          figure_candidates(request));
}

}  // namespace

std::shared_ptr<kernel_chooser> make_chooser(const kernel_request& request) {
  const kernel_choice first = static_choice(request);
  std::vector<const kernel_variant*> variants{first.batch};
  for (const auto& v : kernel_variants())
    if (&v != first.batch && v.supported() && std::string(v.name) != "scalar") variants.push_back(&v);
  std::vector<kernel_chooser::batch_candidate> batch;
  for (const auto* v : variants) batch.push_back({v, 0});
  return std::make_shared<kernel_chooser>(std::move(batch), std::move(variants),
                                          std::vector<int32_t>(std::begin(half_costs), std::end(half_costs)),
                                          figure_candidates(request));
}

namespace {

// Lengths sorted, with their prefix sums.
struct sorted_lengths {
  std::vector<int64_t> lengths;
  std::vector<double> sums;  // sums[k]: of the k shortest
  explicit sorted_lengths(code_strings s) : lengths(static_cast<size_t>(s.n)), sums(lengths.size() + 1, 0.0) {
    for (int32_t k = 0; k < s.n; ++k) lengths[static_cast<size_t>(k)] = s.length(k);
    std::sort(lengths.begin(), lengths.end());
    for (size_t k = 0; k < lengths.size(); ++k) sums[k + 1] = sums[k] + static_cast<double>(lengths[k]);
  }
  size_t first_at_least(int64_t n) const {
    return static_cast<size_t>(std::lower_bound(lengths.begin(), lengths.end(), n) - lengths.begin());
  }
};

planned_cells square_cells(code_strings list, int32_t cutoff, int32_t long_side) {
  planned_cells out;
  const sorted_lengths sorted(list);
  const std::vector<int64_t>& lengths = sorted.lengths;
  for (size_t i = 0; i < lengths.size(); ++i) {
    // Every later line is at least as long: the bound 2m - 2(n - m) falls
    // with n, so the pairs within reach of the cut-off end at one length.
    const int64_t m = lengths[i];
    if (kernels::best_possible(m, m) < cutoff) continue;  // not even an identical line reaches it
    // best_possible(m, n) >= cutoff for m <= n up to this length.
    const int64_t longest = (4 * m - static_cast<int64_t>(cutoff)) / 2;
    const size_t end = sorted.first_at_least(longest + 1);
    if (end <= i + 1) continue;
    const double cells = static_cast<double>(m) * (sorted.sums[end] - sorted.sums[i + 1]);
    (m >= long_side ? out.long_pairs : out.short_pairs) += cells;
  }
  return out;
}

planned_cells library_cells(code_strings list, code_strings library, int32_t cutoff_bases, int32_t long_side) {
  planned_cells out;
  const sorted_lengths sorted(library);
  // The records a line of m bases can reach have lengths in one range: the
  // bound is 4n - 2m up to n = m and 4m - 2n from there.
  auto cells_between = [&](int64_t m, int64_t lo, int64_t hi) {  // records of lo..hi bases
    if (lo > hi) return 0.0;
    return static_cast<double>(m) * (sorted.sums[sorted.first_at_least(hi + 1)] - sorted.sums[sorted.first_at_least(lo)]);
  };
  const int64_t cutoff = cutoff_bases;
  for (int32_t i = 0; i < list.n; ++i) {
    const int64_t m = list.length(i);
    if (kernels::best_possible(m, m) < cutoff) continue;  // not even an identical record reaches it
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

}  // namespace

planned_cells plan_cells(code_strings list, const code_strings* library, int32_t cutoff, int32_t long_side) {
  return library ? library_cells(list, *library, cutoff, long_side) : square_cells(list, cutoff, long_side);
}

namespace {

// What the choice weighs of a run's kind, asked in this one place: every
// pair of the list, or every line of it against every record of the
// library.
struct run_shape {
  double all_pairs = 0;      // of the whole run, every part
  double pairs_per_row = 0;  // against a library; 0: a square run, whose rows are the list's lines
  bool empty = true;         // no pair at all
  planned_cells cells;
};

run_shape shape_of(code_strings list, const code_strings* library, int32_t cutoff) {
  run_shape s;
  const double n = list.n;
  if (library) {
    s.all_pairs = n * library->n;
    s.pairs_per_row = library->n;
    s.empty = list.n < 1 || library->n < 1;
  } else {
    s.all_pairs = n * (n - 1) / 2;
    s.empty = list.n < 2;
  }
  if (!s.empty) s.cells = plan_cells(list, library, cutoff, pair_side);
  return s;
}

}  // namespace

kernel_calibration choose_kernels(const kernel_request& request, code_strings list, const code_strings* library,
                                  int32_t cutoff, uint64_t pairs, int32_t threads) {
  kernel_calibration result;
  result.choice = static_choice(request);
  result.method = request.asked == choice_asked::forced ? "forced" : "static";
  result.chooser = fixed_chooser(request);
  if (request.asked == choice_asked::forced || request.asked == choice_asked::fixed) return result;
  std::shared_ptr<kernel_chooser> chooser = make_chooser(request);
  const run_shape shape = shape_of(list, library, cutoff);
  if (chooser->decided() || pairs == 0 || shape.empty) return result;
  // The share of all pairs that this run scores (a part of the list scores
  // fewer), on one thread's time.
  const double share = static_cast<double>(pairs) / shape.all_pairs / std::max(1, threads);
  result.planned_seconds = (shape.cells.short_pairs + shape.cells.long_pairs) * share / nominal_rate;
  const double rows = shape.pairs_per_row > 0 ? static_cast<double>(pairs) / shape.pairs_per_row
                                              : static_cast<double>(list.n);
  const double candidates = static_cast<double>(chooser->timings().size());
  if (request.asked != choice_asked::always &&
      (result.planned_seconds < worth_choosing_seconds || rows < rows_per_candidate * candidates))
    return result;
  result.method = "measured";
  result.chooser = std::move(chooser);
  return result;
}

kernel_calibration settled(const kernel_calibration& k) {
  kernel_calibration out = k;
  if (!k.chooser) return out;
  out.choice.figures = k.chooser->choice().figures;
  if (!k.measured()) return out;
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
