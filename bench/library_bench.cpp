// The engine's time per pair, a list against a library beside a square run
// of comparable lines: plan and every row on one thread, the two taken in
// turn round by round, medians. Then both on 1, 2, 4, ... threads.
//
//   library_bench LIST LIBRARY SQUARE CUTOFF [ROUNDS [THREADS...]]
//
// LIST against LIBRARY is the library plan (every line against every record);
// SQUARE is the square plan over its own lines (every pair i < j). The time
// per pair of each, and their ratio, is what a run of either costs per pair
// it scores: the share of a square run that a run against a library of as many pairs
// stands against. bench/against.sh makes the files and times the same
// through the command line.
//
// Kernels: as a run without calibration picks them (KESTRAVIN_KERNEL forces
// one). Both plans get the same ones; CALIBRATE=1 gives each what a run
// would choose with (choose_kernels): a long run's
// chooser, whose rows then choose the kernels as they are scored. DEDUP=0 in the environment scores
// duplicates (identical lines, identical records) as if they differed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "compare/dispatch/calibrate.h"
#include "compare/engine/engine.h"
#include "compare/engine/plan.h"
#include "compare/dispatch/registry.h"
#include "driver/io/tir_list.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct timed {
  double seconds = 0;
  int64_t edges = 0;
};

// Builds the plan and scores every row on `threads` threads, rows handed out
// in order as a run hands them out; the plan's making counts.
template <class make>
timed run_plan(const make& make_plan_now, int32_t rows, int32_t threads) {
  const auto start = clock_type::now();
  const kestravin::owned_plan plan = make_plan_now();
  std::atomic<int32_t> next{0};
  std::atomic<int64_t> edges{0};
  auto work = [&] {
    kestravin::row_scratch scratch;
    std::vector<kestravin::edge> row;
    int64_t mine = 0;
    for (int32_t i; (i = next++) < rows;) {
      row.clear();
      kestravin::score_row(*plan, i, scratch, row);
      mine += static_cast<int64_t>(row.size());
    }
    edges += mine;
  };
  std::vector<std::thread> pool;
  for (int32_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  return {std::chrono::duration<double>(clock_type::now() - start).count(), edges.load()};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

kestravin::tir_list load(const char* path) {
  kestravin::tir_list list;
  if (kestravin::load_list(path, list) >= 0) std::exit(1);
  return list;
}

size_t layout_bytes(const kestravin::batch_layout& l) {
  return l.codes.capacity() + 4 * (l.lengths.capacity() + l.ids.capacity() + l.used.capacity()) +
         8 * l.code_offset.capacity();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: library_bench LIST LIBRARY SQUARE CUTOFF [ROUNDS [THREADS...]]\n");
    return 255;
  }
  const kestravin::tir_list list = load(argv[1]), library = load(argv[2]), square = load(argv[3]);
  const int32_t cutoff = std::atoi(argv[4]);
  const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;
  std::vector<int32_t> thread_counts;
  for (int a = 6; a < argc; ++a) thread_counts.push_back(std::max(1, std::atoi(argv[a])));
  if (thread_counts.empty()) thread_counts = {1, 2, 4};

  kestravin::plan_options options;
  const kestravin::kernel_request request = kestravin::kernel_request_from_environment();
  options.kernels.choice = kestravin::static_choice(request);
  const char* dedup = std::getenv("DEDUP");
  options.dedup = !(dedup && std::string(dedup) == "0");
  kestravin::plan_options square_options = options;
  const char* calibrate = std::getenv("CALIBRATE");
  if (calibrate && std::string(calibrate) == "1") {
    const kestravin::code_strings records = library.strings();
    const auto pairs = static_cast<uint64_t>(list.size()) * static_cast<uint64_t>(library.size());
    const auto square_pairs = static_cast<uint64_t>(square.size()) * static_cast<uint64_t>(square.size() - 1) / 2;
    const kestravin::kernel_calibration c =
        kestravin::choose_kernels(request, list.strings(), &records, cutoff, pairs, 1);
    const kestravin::kernel_calibration q =
        kestravin::choose_kernels(request, square.strings(), nullptr, cutoff, square_pairs, 1);
    for (const auto* k : {&c, &q})
      std::printf("%s: %s, starting on batch %s, pair %s, half cost %d, planned %.2f s\n",
                  k == &c ? "library" : "square", k->method.c_str(), k->choice.batch->name, k->choice.pair->name,
                  k->choice.half_cost, k->planned_seconds);
    options.kernels = c.rows();
    square_options.kernels = q.rows();
  }
  auto library_plan = [&] {
    const kestravin::code_strings records = library.strings();
    return kestravin::make_plan(list.strings(), &records, cutoff, options);
  };
  auto all_pairs = [&] {
    return kestravin::make_plan(square.strings(), nullptr, cutoff, square_options);
  };
  const double library_pairs = static_cast<double>(list.size()) * library.size();
  const double square_pairs = static_cast<double>(square.size()) * (square.size() - 1) / 2;

  {
    const auto start = clock_type::now();
    const kestravin::owned_plan plan = library_plan();
    const double made = std::chrono::duration<double>(clock_type::now() - start).count();
    std::printf("kernel %s (pair %s), width %d\n", plan->fixed.kernels.batch->name, plan->fixed.kernels.pair->name,
                plan->fixed.kernels.width);
    const kestravin::batch_layout& laid = plan->fixed.library()->layout;
    std::printf("library layout: %d records in %zu batches, %.2f MB, laid out in %.4f s\n", library.size(),
                laid.used.size(), static_cast<double>(layout_bytes(laid)) / 1e6, made);
  }

  std::vector<double> library_s, square_s;
  int64_t library_edges = 0, square_edges = 0;
  for (int r = 0; r < rounds; ++r) {
    // Alternate which goes first, so that drift on the machine hits both.
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (r % 2 == 0)) {
        const timed t = run_plan(library_plan, list.size(), 1);
        library_s.push_back(t.seconds);
        library_edges = t.edges;
      } else {
        const timed t = run_plan(all_pairs, square.size(), 1);
        square_s.push_back(t.seconds);
        square_edges = t.edges;
      }
    }
    std::printf("round %d: library %.3f s, square %.3f s\n", r + 1, library_s.back(), square_s.back());
    std::fflush(stdout);
  }
  const double cs = median(library_s), ss = median(square_s);
  std::printf("\none thread, cut-off %d, medians of %d rounds\n", cutoff, rounds);
  std::printf("%-8s %8s %8s %14s %10s %9s %12s\n", "plan", "rows", "targets", "pairs", "edges", "seconds",
              "ns/pair");
  std::printf("%-8s %8d %8d %14.0f %10lld %9.3f %12.2f\n", "library", list.size(), library.size(), library_pairs,
              static_cast<long long>(library_edges), cs, cs / library_pairs * 1e9);
  std::printf("%-8s %8d %8d %14.0f %10lld %9.3f %12.2f\n", "square", square.size(), square.size(), square_pairs,
              static_cast<long long>(square_edges), ss, ss / square_pairs * 1e9);
  std::printf("library per pair / square per pair: %.3f\n", (cs / library_pairs) / (ss / square_pairs));

  // Both plans at each thread count, the runs of a round rotating which
  // goes first.
  std::printf("\nthreads, medians of %d rounds; speed-up against the first count\n", rounds);
  std::printf("%8s %9s %9s %9s %9s\n", "threads", "library_s", "speed-up", "square_s", "speed-up");
  const size_t runs = 2 * thread_counts.size();
  std::vector<std::vector<double>> by_run(runs);
  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < runs; ++k) {
      const size_t at = (k + static_cast<size_t>(r)) % runs;
      const int32_t threads = thread_counts[at / 2];
      by_run[at].push_back(at % 2 ? run_plan(all_pairs, square.size(), threads).seconds
                                  : run_plan(library_plan, list.size(), threads).seconds);
    }
  for (size_t c = 0; c < thread_counts.size(); ++c) {
    const double library_t = median(by_run[2 * c]), square_t = median(by_run[2 * c + 1]);
    std::printf("%8d %9.3f %9.2f %9.3f %9.2f\n", thread_counts[c], library_t, median(by_run[0]) / library_t, square_t,
                median(by_run[1]) / square_t);
  }
  return 0;
}
