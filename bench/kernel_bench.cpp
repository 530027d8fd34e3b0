// Kernel throughput per instruction set, in GCUPS of real cells: query length
// times each used lane's own length, never the padding of a batch.
//
//   kernel_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// batch_short: queries of 30-150 bases against targets of 30-150, sorted by
//   length into batches as the row scorer lays them out.
// batch_short_cutoff: the same with a cut-off that most unrelated pairs miss,
//   to show what the early abandon saves (cells still counted in full).
// batch_short_cutoff_noband: the same without the band (early abandon only).
// batch_long: a query of 8 kb against targets of 5-20 kb.
// pair_50k: the single-pair kernel on two related 50 kb sequences.
// pair_50k_cutoff: the same with a cut-off of 60, swept in its band (cells
//   still counted in full).
//
// The figure pass (not per instruction set: it has one form), on the edges
// of a family list at cut-off 60, one thread, the edges found beforehand:
// figures_family/VARIANT: the banded sweep a row at a time (row_figures) by
//   each variant the CPU runs, in edges per second and GCUPS of whole grids
//   (m * n of every edge, not only the cells the band sweeps);
// figures_family_plain: the plain sweep over every cell, on the same edges.
// The list is FIGURE_LIST (a TIR list file, e.g. bench/perf.sh's
// family.dat) or else a generated one of 2,000 lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "compare/engine/engine.h"
#include "compare/engine/plan.h"
#include "compare/dispatch/figure_pass.h"
#include "compare/figures/figures.h"
#include "compare/dispatch/registry.h"
#include "compare/scheme.h"
#include "driver/io/tir_list.h"
#include "batch_builder.h"
#include "generators.h"
#include "reference.h"

namespace {

using kestravin::kernel_variant;

std::vector<uint8_t> random_codes(gen::rng& r, size_t n) {
  const std::string s = gen::random_sequence(r, n, gen::bases);
  return kestravin::encode(s.data(), s.size());
}

std::vector<uint8_t> mutate(gen::rng& r, const std::vector<uint8_t>& codes, double rate) {
  std::string s;
  for (uint8_t c : codes) s += "ACGTN"[c];
  const std::string m = gen::mutate(r, s, rate, gen::bases);
  return kestravin::encode(m.data(), m.size());
}

// Targets sorted by length and laid out position-major, width lanes a batch.
struct batches {
  std::vector<testing_support::laid_out> laid;
  int64_t total_length = 0;
};

batches lay_out(std::vector<std::vector<uint8_t>> targets, int32_t width) {
  std::sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
  batches out;
  for (const auto& t : targets) out.total_length += static_cast<int64_t>(t.size());
  out.laid.reserve(targets.size() / static_cast<size_t>(width) + 1);
  for (size_t first = 0; first < targets.size(); first += static_cast<size_t>(width))
    out.laid.push_back(testing_support::lay_out(targets, first, width));
  return out;
}

struct workload {
  std::vector<std::vector<uint8_t>> queries, targets;
};

workload make_workload(uint64_t seed, size_t queries, size_t targets, size_t lo, size_t hi, double related) {
  gen::rng r(seed);
  std::uniform_int_distribution<size_t> len(lo, hi);
  std::uniform_real_distribution<double> u(0, 1);
  workload w;
  for (size_t k = 0; k < queries; ++k) w.queries.push_back(random_codes(r, len(r)));
  for (size_t k = 0; k < targets; ++k)
    w.targets.push_back(u(r) < related ? mutate(r, w.queries[k % queries], 0.1)
                                       : random_codes(r, len(r)));
  return w;
}

void run_batches(benchmark::State& state, const kernel_variant& k, const workload& w, int32_t cutoff,
                 bool band = true) {
  batches b = lay_out(w.targets, k.width);
  for (auto& one : b.laid) one.b.band = band;
  std::vector<int32_t> out(static_cast<size_t>(k.width));
  int64_t cells = 0;
  for (const auto& q : w.queries) cells += static_cast<int64_t>(q.size()) * b.total_length;
  for (auto _ : state) {
    for (const auto& q : w.queries)
      for (const auto& one : b.laid) {
        k.score_batch(q.data(), static_cast<int32_t>(q.size()), one.b, cutoff, out.data());
        benchmark::DoNotOptimize(out.data());
      }
    benchmark::ClobberMemory();
  }
  state.counters["GCUPS"] =
      benchmark::Counter(static_cast<double>(cells) / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}

void batch_short(benchmark::State& state, const kernel_variant* k) {
  static const workload w = make_workload(1, 8, 2048, 30, 150, 0.0);
  run_batches(state, *k, w, INT32_MIN);
}

void batch_short_cutoff(benchmark::State& state, const kernel_variant* k) {
  // About one target in twenty is a relative; the cut-off sits between
  // relatives (a tenth of the bases changed) and unrelated pairs.
  static const workload w = make_workload(2, 8, 2048, 30, 150, 0.05);
  run_batches(state, *k, w, 60);
}

void batch_short_cutoff_noband(benchmark::State& state, const kernel_variant* k) {
  static const workload w = make_workload(2, 8, 2048, 30, 150, 0.05);
  run_batches(state, *k, w, 60, false);
}

void batch_long(benchmark::State& state, const kernel_variant* k) {
  static const workload w = [] {
    gen::rng r(3);
    std::uniform_int_distribution<size_t> len(5000, 20000);
    workload x;
    x.queries.push_back(random_codes(r, 8000));
    for (int t = 0; t < 128; ++t) x.targets.push_back(random_codes(r, len(r)));
    return x;
  }();
  // Use the same number of batches (two) for every width.
  workload mine{w.queries, {w.targets.begin(), w.targets.begin() + 2 * k->width}};
  run_batches(state, *k, mine, INT32_MIN);
}

void pair_50k(benchmark::State& state, const kernel_variant* k, int32_t cutoff) {
  static const std::vector<uint8_t> a = [] {
    gen::rng r(4);
    return random_codes(r, 50000);
  }();
  static const std::vector<uint8_t> b = [] {
    gen::rng r(5);
    auto x = mutate(r, a, 0.1);
    x.resize(50000, 0);
    return x;
  }();
  for (auto _ : state) {
    int32_t s = k->score_pair(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), cutoff, true,
                              kestravin::end_rule::global);
    benchmark::DoNotOptimize(s);
  }
  state.counters["GCUPS"] = benchmark::Counter(static_cast<double>(a.size()) * static_cast<double>(b.size()) / 1e9,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

void pair_long_short(benchmark::State& state, const kernel_variant* k) {
  static const std::vector<uint8_t> a = [] {
    gen::rng r(6);
    return random_codes(r, 10000000);
  }();
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> b(a.begin() + 1000, a.begin() + 1000 + n);
  for (auto _ : state) {
    int32_t s = k->score_pair(a.data(), static_cast<int32_t>(a.size()), b.data(), n, INT32_MIN, true, kestravin::end_rule::global);
    benchmark::DoNotOptimize(s);
  }
  state.counters["GCUPS"] = benchmark::Counter(static_cast<double>(a.size()) * n / 1e9,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

// A list and its edges at one cut-off, with the reverse complement of every
// line, as the run holds them when it writes figures.
struct edge_rows {
  kestravin::tir_list list;
  std::vector<std::vector<uint8_t>> reversed;
  std::vector<std::vector<kestravin::edge>> rows;
  int64_t edges = 0, cells = 0;
};

const edge_rows& family_edges() {
  static const edge_rows e = [] {
    edge_rows x;
    std::string text;
    if (const char* path = std::getenv("FIGURE_LIST")) {
      std::ifstream in(path, std::ios::binary);
      std::stringstream all;
      all << in.rdbuf();
      text = all.str();
    } else {
      gen::family_shape shape;
      shape.lines = 2000;
      shape.change = 0.15;
      shape.unrelated = 0.1;
      text = gen::family_text(7, shape);
    }
    x.list = reference::read_list(text);
    const kestravin::owned_plan plan = kestravin::make_plan(x.list.strings(), nullptr, 60, kestravin::plan_options());
    kestravin::row_scratch scratch;
    x.rows.resize(static_cast<size_t>(x.list.size()));
    for (int32_t i = 0; i < x.list.size(); ++i) {
      kestravin::score_row(*plan, i, scratch, x.rows[i]);
      const int64_t* o = x.list.offsets.data();
      std::vector<uint8_t> rc(x.list.codes.begin() + o[i], x.list.codes.begin() + o[i + 1]);
      std::reverse(rc.begin(), rc.end());
      for (auto& c : rc) c = c == kestravin::no_code ? c : static_cast<uint8_t>(3 - c);
      x.reversed.push_back(std::move(rc));
      for (const auto& ed : x.rows[i]) {
        ++x.edges;
        x.cells += (o[i + 1] - o[i]) * (o[ed.j + 1] - o[ed.j]);
      }
    }
    return x;
  }();
  return e;
}

void figures_family(benchmark::State& state, const char* variant) {
  const bool plain = variant == nullptr;
  const edge_rows& e = family_edges();
  const int64_t* o = e.list.offsets.data();
  const uint8_t* codes = e.list.codes.data();
  kestravin::figure_scratch scratch;
  std::vector<kestravin::alignment_figures> out;
  for (auto _ : state) {
    for (int32_t i = 0; i < e.list.size(); ++i) {
      const auto& row = e.rows[static_cast<size_t>(i)];
      out.resize(row.size());
      const int32_t m = static_cast<int32_t>(o[i + 1] - o[i]);
      if (plain) {
        for (size_t k = 0; k < row.size(); ++k) {
          const int32_t j = row[k].j;
          out[k] = kestravin::plain_pair_figures(row[k].same_strand ? codes + o[i] : e.reversed[i].data(), m,
                                                 codes + o[j], static_cast<int32_t>(o[j + 1] - o[j]), scratch);
        }
      } else {
        kestravin::row_figures_with(variant, codes + o[i], e.reversed[i].data(), m, codes, o, row.data(), row.size(),
                                    out.data(), scratch);
      }
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  state.counters["edges"] = static_cast<double>(e.edges);
  state.counters["edges/s"] =
      benchmark::Counter(static_cast<double>(e.edges), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["GCUPS"] =
      benchmark::Counter(static_cast<double>(e.cells) / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const auto& k : kestravin::kernel_variants()) {
    if (!k.supported()) continue;
    const std::string name = k.name;
    const bool slow = name == "scalar";
    benchmark::RegisterBenchmark(("batch_short/" + name).c_str(), batch_short, &k)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("batch_short_cutoff/" + name).c_str(), batch_short_cutoff, &k)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("batch_short_cutoff_noband/" + name).c_str(), batch_short_cutoff_noband, &k)
        ->Unit(benchmark::kMillisecond);
    if (!slow)
      benchmark::RegisterBenchmark(("batch_long/" + name).c_str(), batch_long, &k)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    benchmark::RegisterBenchmark(("pair_50k/" + name).c_str(), pair_50k, &k, INT32_MIN)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("pair_50k_cutoff/" + name).c_str(), pair_50k, &k, 60)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("pair_10M_vs/" + name).c_str(), pair_long_short, &k)
        ->Arg(20)
        ->Arg(100)
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto& v : kestravin::figure_variants())
    if (v.supported)
      benchmark::RegisterBenchmark((std::string("figures_family/") + v.name).c_str(), figures_family, v.name)
          ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("figures_family_plain", figures_family, nullptr)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
