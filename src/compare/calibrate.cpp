// Which variant is fastest depends on the core as much as on the
// instruction set: some cores split 512-bit operations in two, some run them
// whole, and the pair kernel's memory traffic suits some cores better than
// others. So rather than guess per instruction set, a long run times every
// variant this CPU runs on a few calls drawn from its own lines, and keeps
// the fastest of each kind. Every variant is exact, so the choice changes
// only the time.
#include "compare/calibrate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "compare/engine/layout.h"
#include "compare/kernels/abi.h"

namespace kestravin {

namespace {

using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

// The sample: a few batch calls and pair calls, each scaled down to a bounded
// number of cells so that a pass takes well under a millisecond on a vector
// kernel. A scaled call keeps its shape: both sides shrink by one
// factor, and so does the cut-off, which keeps the same lanes within reach
// of it.
constexpr int calls = 4;
constexpr double batch_lane_cells = 1 << 14;  // per lane and call: 128 x 128
constexpr double pair_cells = 1 << 18;        // per call: 512 x 512
// Each candidate passes over the sample until this much time has gone, in
// each of a few rounds taken in turn, and counts its fastest pass: the
// rounds spread a burst of noise from the rest of the machine over every
// candidate instead of one.
constexpr double round_seconds = 0.15e-3;
constexpr double warm_seconds = 1e-3;
constexpr int rounds = 5;
// Timing the static kernel alone, to plan the run, takes one round.
constexpr int probe_rounds = 1;
// A candidate this many times slower than the best of its kind after the
// first round cannot win and is not timed further: that bounds what the
// scalar kernel costs.
constexpr double hopeless = 4;
constexpr double wider_margin = 1.1;
// The run must be planned to take this long, by the static kernel's own
// timing, to be worth measuring: a full measurement takes milliseconds
// (--stats, kernel_choice_seconds), a small share of such a run.
constexpr double worth_measuring_seconds = 1.0;
// Lane-cells a second that no kernel reaches on one thread: a run planned
// below a tenth of a second at this rate is not even timed, so a short run
// costs nothing; a longer one pays about a millisecond to be planned.
constexpr double fastest_rate = 2e11;
constexpr double worth_timing_seconds = 0.1;
// From this length on both sides a pair may go to the single-pair kernel
// (engine/rows.cpp), whose cell rate differs from the batch kernel's.
constexpr int32_t pair_side = 1000;

struct sample {
  std::vector<uint8_t> codes;
  std::vector<int64_t> offsets{0};
  struct batch_call {
    int32_t query;
    std::vector<int32_t> targets;  // neighbours by length, as a layout's batches hold them
    std::vector<int32_t> uniform;  // as many lines, all cut to one length
    int32_t cutoff;
  };
  struct pair_call {
    int32_t a, b, cutoff;
  };
  std::vector<batch_call> batches;
  std::vector<pair_call> pairs;

  int32_t length(int32_t k) const { return static_cast<int32_t>(offsets[k + 1] - offsets[k]); }
  const uint8_t* sequence(int32_t k) const { return codes.data() + offsets[k]; }
  // Line `line` of the run, cut to `keep` bases at most.
  int32_t add(const run_lines& run, int32_t line, int64_t keep) {
    const int64_t from = run.offsets[line];
    keep = std::min(keep, run.offsets[line + 1] - from);
    codes.insert(codes.end(), run.codes + from, run.codes + from + keep);
    offsets.push_back(static_cast<int64_t>(codes.size()));
    return static_cast<int32_t>(offsets.size()) - 2;
  }
};

int64_t scaled(int64_t length, double scale) {
  return static_cast<int64_t>(std::ceil(static_cast<double>(length) * scale));
}
int32_t scaled_cutoff(int32_t cutoff, double scale) {
  return static_cast<int32_t>(std::floor(static_cast<double>(cutoff) * scale));
}

// A fixed draw, so that two runs of one list time the same calls.
uint64_t next_random(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Rows' batches and pairs drawn from the run. Without `library`, a row's
// batch is some of the lines after it; against a library, a line of the
// list and some records of the library, as a cross plan scores them.
sample draw_sample(const run_lines& run, const run_lines* library, int32_t widest) {
  sample s;
  const run_lines& targets = library ? *library : run;
  if (library ? run.n < 1 || library->n < 1 : run.n < 2) return s;  // no pair to time
  std::vector<int32_t> by_length(static_cast<size_t>(targets.n));
  for (int32_t k = 0; k < targets.n; ++k) by_length[k] = k;
  auto len = [](const run_lines& of, int32_t k) { return of.offsets[k + 1] - of.offsets[k]; };
  std::stable_sort(by_length.begin(), by_length.end(),
                   [&](int32_t a, int32_t b) { return len(targets, a) < len(targets, b); });
  uint64_t state = 0x6b657374u + static_cast<uint64_t>(run.n);
  auto any_of = [&](const run_lines& of) {
    return static_cast<int32_t>(next_random(state) % static_cast<uint64_t>(of.n));
  };
  std::vector<int32_t> after;
  for (int c = 0; c < calls; ++c) {
    // A row's batch: some of the lines after it (or of the library),
    // neighbours by length, as the engine lays them out.
    const int32_t query = static_cast<int32_t>(next_random(state) % static_cast<uint64_t>(library ? run.n : run.n - 1));
    after.clear();
    for (int32_t k : by_length)
      if (library || k > query) after.push_back(k);
    const auto count = static_cast<int32_t>(after.size());
    const int32_t lanes = std::min(widest, count);
    const int32_t first = static_cast<int32_t>(next_random(state) % static_cast<uint64_t>(count - lanes + 1));
    const double cells = static_cast<double>(len(run, query)) * static_cast<double>(len(targets, after[first + lanes - 1]));
    const double scale = cells > batch_lane_cells ? std::sqrt(batch_lane_cells / cells) : 1.0;
    sample::batch_call b{s.add(run, query, scaled(len(run, query), scale)), {}, {}, scaled_cutoff(run.cutoff, scale)};
    for (int32_t l = 0; l < lanes; ++l)
      b.targets.push_back(s.add(targets, after[first + l], scaled(len(targets, after[first + l]), scale)));
    // The upper half of the same lines, each used twice, cut to the median.
    const int32_t median = first + lanes / 2;
    for (int32_t l = 0; l < lanes; ++l)
      b.uniform.push_back(
          s.add(targets, after[median + l % (lanes - lanes / 2)], scaled(len(targets, after[median]), scale)));
    s.batches.push_back(std::move(b));
  }
  for (int c = 0; c < calls; ++c) {
    const int32_t a = any_of(run), b = any_of(targets);
    const double cells = static_cast<double>(len(run, a)) * static_cast<double>(len(targets, b));
    const double scale = cells > pair_cells ? std::sqrt(pair_cells / cells) : 1.0;
    const int32_t sa = s.add(run, a, scaled(len(run, a), scale));
    s.pairs.push_back({sa, s.add(targets, b, scaled(len(targets, b), scale)), scaled_cutoff(run.cutoff, scale)});
  }
  return s;
}

struct entry {
  const char* kind;
  const kernel_variant* variant;
  double cells;  // cells of one pass, the same for every entry of a kind
  std::vector<std::function<void()>> calls;
  double best = std::numeric_limits<double>::infinity();
};

// Each entry's fastest pass, in `best`.
void time_entries(std::vector<entry>& entries, int round_count) {
  // Each kernel file grows its own working memory on its first calls, which
  // page faults make slow: one untimed pass first, so that no variant is
  // judged by them (the static one, timed before, would be favoured). A
  // slow variant stops after a millisecond.
  for (auto& e : entries) {
    const auto start = clock_type::now();
    for (const auto& call : e.calls) {
      call();
      if (since(start) > warm_seconds) break;
    }
  }
  std::vector<bool> timed(entries.size(), true);
  auto best_of_kind = [&](const entry& e) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& other : entries)
      if (std::string(other.kind) == e.kind) best = std::min(best, other.best);
    return best;
  };
  for (int r = 0; r < round_count; ++r) {
    for (size_t k = 0; k < entries.size(); ++k) {
      if (!timed[k]) continue;
      entry& e = entries[k];
      // In the first round a pass far slower than the best of its kind so
      // far is cut short: its time, taken as the whole pass's, is a bound.
      const double give_up = r == 0 ? hopeless * best_of_kind(e) : std::numeric_limits<double>::infinity();
      int passes = 0;
      const auto start = clock_type::now();
      double elapsed = 0;
      bool cut = false;
      do {
        for (const auto& call : e.calls) {
          call();
          if (since(start) > give_up) {
            cut = true;
            break;
          }
        }
        ++passes;
        elapsed = since(start);
      } while (!cut && elapsed < round_seconds);
      e.best = std::min(e.best, elapsed / passes);
    }
    // After a whole round, not a single pass, so that one burst of noise
    // cannot rule out the fastest.
    if (r == 0)
      for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k].best > hopeless * best_of_kind(entries[k])) timed[k] = false;
  }
}

// The entries of one candidate; `out` takes every score.
entry batch_entry(const sample& s, const kernel_variant* v, std::vector<batch_layout>& layouts,
                  std::vector<int32_t>& out) {
  // Each call's lines in batches of the variant's width, as a layout holds
  // them: every variant scores the same lines.
  entry e{"batch", v, 0, {}};
  for (const auto& call : s.batches) {
    const auto count = static_cast<int32_t>(call.targets.size());
    layouts.emplace_back();
    lay_out(s.codes.data(), s.offsets.data(), v->width, call.targets.data(), count, layouts.back());
    for (int32_t t : call.targets) e.cells += static_cast<double>(s.length(call.query)) * s.length(t);
  }
  for (size_t k = 0; k < s.batches.size(); ++k)
    e.calls.push_back([&s, &out, v, &l = layouts[k], &call = s.batches[k]] {
      for (size_t b = 0; b < l.used.size(); ++b)
        v->score_batch(s.sequence(call.query), s.length(call.query),
                       batch{v->width, l.used[b], l.codes.data() + l.code_offset[b], l.lengths.data() + b * v->width, true},
                       call.cutoff, out.data());
    });
  return e;
}

entry pair_entry(const sample& s, const kernel_variant* v) {
  entry e{"pair", v, 0, {}};
  for (const auto& p : s.pairs) {
    e.cells += static_cast<double>(s.length(p.a)) * s.length(p.b);
    e.calls.push_back([&s, v, &p] {
      v->score_pair(s.sequence(p.a), s.length(p.a), s.sequence(p.b), s.length(p.b), p.cutoff, true);
    });
  }
  return e;
}

// One batch of lanes of one length, whole ("whole") or only its low half of
// lanes in use ("half"): the same lengths, so their times give half_cost.
entry uniform_entry(const sample& s, const kernel_variant* v, bool half, std::vector<batch_layout>& layouts,
                    std::vector<int32_t>& out) {
  entry e{half ? "half" : "whole", v, 0, {}};
  for (const auto& call : s.batches) {
    const auto count = std::min<int32_t>(v->width, static_cast<int32_t>(call.uniform.size()));
    layouts.emplace_back();
    lay_out(s.codes.data(), s.offsets.data(), v->width, call.uniform.data(), count, layouts.back());
  }
  for (size_t k = 0; k < s.batches.size(); ++k) {
    const auto& l = layouts[layouts.size() - s.batches.size() + k];
    const auto& call = s.batches[k];
    const int32_t used = half ? std::min(l.used[0], v->width / 2) : l.used[0];
    e.cells += static_cast<double>(s.length(call.query)) * l.lengths[0] * used;
    e.calls.push_back([&s, &out, v, &l, &call, used] {
      v->score_batch(s.sequence(call.query), s.length(call.query),
                     batch{v->width, used, l.codes.data(), l.lengths.data(), true}, call.cutoff, out.data());
    });
  }
  return e;
}

}  // namespace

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

kernel_calibration measure_sample(const sample& s, const std::vector<const kernel_variant*>& candidates,
                                  bool probe, clock_type::time_point started) {
  kernel_calibration result;
  result.method = "measured";
  result.choice = {candidates.front(), candidates.front(), 0};
  int32_t widest = 1;
  for (const auto* v : candidates) widest = std::max(widest, v->width);
  if (s.batches.empty()) {
    result.seconds = since(started);
    return result;
  }
  // Layouts are referred to by the calls: sized once, never moved.
  std::vector<std::vector<batch_layout>> layouts(candidates.size() + 1);
  for (auto& l : layouts) l.reserve(2 * s.batches.size());
  std::vector<int32_t> out(static_cast<size_t>(widest));
  std::vector<entry> entries;
  for (size_t c = 0; c < candidates.size(); ++c) {
    entries.push_back(batch_entry(s, candidates[c], layouts[c], out));
    entries.push_back(pair_entry(s, candidates[c]));
  }
  time_entries(entries, probe ? probe_rounds : rounds);
  const entry* best_batch = &entries[0];
  const entry* best_pair = &entries[1];
  for (const auto& e : entries) {
    result.timings.push_back({e.kind, e.variant->name, e.best, e.cells});
    const entry*& best = std::string(e.kind) == "batch" ? best_batch : best_pair;
    if (e.best < best->best) best = &e;
  }
  // The fastest batch kernel must beat the fastest of half its width by a
  // margin (wider_margin), or that one is taken: the sample's batches are
  // laid out as a row's are, but the engine sends more of a wide batch's
  // lanes to the pair kernel and lays out a short row's last lines in one
  // batch, where a wide one pads more than the sample shows: a wide kernel
  // that only just wins on the sample can lose in the run on lists of
  // widely spread lengths (bench/perf.sh "wide").
  const entry* narrower = nullptr;
  for (const auto& e : entries)
    if (std::string(e.kind) == "batch" && 2 * e.variant->width == best_batch->variant->width &&
        (!narrower || e.best < narrower->best))
      narrower = &e;
  if (narrower && narrower->best <= wider_margin * best_batch->best) best_batch = narrower;
  result.choice.batch = best_batch->variant;
  result.choice.pair = best_pair->variant;

  // The chosen batch kernel on half a batch against the whole: narrower
  // kernels have no narrower half to go to.
  const kernel_variant* v = result.choice.batch;
  if (!probe && v->width >= 32) {
    std::vector<entry> halves{uniform_entry(s, v, false, layouts.back(), out),
                              uniform_entry(s, v, true, layouts.back(), out)};
    time_entries(halves, rounds);
    for (const auto& e : halves) result.timings.push_back({e.kind, e.variant->name, e.best, e.cells});
    if (halves[0].best > 0)
      result.choice.half_cost = std::max(1, static_cast<int32_t>(std::lround(100 * halves[1].best / halves[0].best)));
  }
  result.seconds = since(started);
  return result;
}

}  // namespace

kernel_calibration measure_kernels(const run_lines& run, const std::vector<const kernel_variant*>& candidates,
                                   bool probe) {
  const auto started = clock_type::now();
  int32_t widest = 1;
  for (const auto* v : candidates) widest = std::max(widest, v->width);
  return measure_sample(draw_sample(run, nullptr, widest), candidates, probe, started);
}

kernel_calibration measure_cross_kernels(const run_lines& list, const run_lines& library,
                                         const std::vector<const kernel_variant*>& candidates, bool probe) {
  const auto started = clock_type::now();
  int32_t widest = 1;
  for (const auto* v : candidates) widest = std::max(widest, v->width);
  return measure_sample(draw_sample(list, &library, widest), candidates, probe, started);
}

namespace {

// The choice for a run of `pairs` pairs: of the list's own (no `library`),
// or of the list against the library.
kernel_calibration choose(const run_lines& run, const run_lines* library, uint64_t pairs, int32_t threads) {
  const auto started = clock_type::now();
  kernel_calibration result;
  result.choice = static_choice();
  result.method = "static";
  const char* forced = std::getenv("KESTRAVIN_KERNEL");
  if (forced && *forced) {
    result.method = "forced";
    return result;
  }
  // KESTRAVIN_CALIBRATE=0 keeps the static choice, =1 measures whatever the
  // run's size.
  const char* wanted = std::getenv("KESTRAVIN_CALIBRATE");
  const std::string asked = wanted ? wanted : "";
  if (asked == "0") return result;
  std::vector<const kernel_variant*> candidates{result.choice.batch};
  for (const auto& v : kernel_variants())
    if (&v != result.choice.batch && v.supported()) candidates.push_back(&v);
  if (candidates.size() < 2 || pairs == 0 || (library ? run.n < 1 || library->n < 1 : run.n < 2)) return result;
  auto measure = [&](const std::vector<const kernel_variant*>& of, bool probe) {
    return library ? measure_cross_kernels(run, *library, of, probe) : measure_kernels(run, of, probe);
  };
  if (asked == "1") {
    result = measure(candidates, false);
    result.seconds = since(started);
    return result;
  }

  // The share of all pairs that this run scores (a part of the list scores
  // fewer), and both strands of each.
  const double all_pairs = library ? static_cast<double>(run.n) * library->n : static_cast<double>(run.n) * (run.n - 1) / 2;
  const double share = 2 * static_cast<double>(pairs) / all_pairs / std::max(1, threads);  // of one thread's time
  const planned_cells cells = library ? plan_cross_cells(run, *library, pair_side) : plan_cells(run, pair_side);
  if ((cells.short_pairs + cells.long_pairs) * share / fastest_rate < worth_timing_seconds) return result;

  // The static kernel's own rates on the sample say how long the run takes
  // with it.
  const kernel_calibration probe = measure({result.choice.batch}, true);
  double per_batch_cell = 0, per_pair_cell = 0;
  for (const auto& t : probe.timings) (t.kind == "batch" ? per_batch_cell : per_pair_cell) = t.seconds / t.cells;
  result.planned_seconds =
      share * (cells.short_pairs * per_batch_cell + cells.long_pairs * std::max(per_batch_cell, per_pair_cell));
  if (result.planned_seconds < worth_measuring_seconds) {
    result.timings = probe.timings;
    result.seconds = since(started);
    return result;
  }
  const double planned = result.planned_seconds;
  result = measure(candidates, false);
  result.planned_seconds = planned;
  result.seconds = since(started);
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

}  // namespace kestravin
