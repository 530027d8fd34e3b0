// A kernel's work on a fixed workload, repeated `reps` times, with nothing
// else in the loop: the program scripts/insn_proxy.sh runs under
// qemu-aarch64 to count executed instructions per cell, where no timer
// means anything. Built without Google Benchmark (the cross build has no
// arm64 copy of it), and the same with reps = 0, so that the difference of
// two counts is the kernel's alone.
//
//   kernel_cells VARIANT WORKLOAD REPS
//
// prints the cells of one rep, a checksum of the scores, and the cells a
// rep would sweep with every lane of a batch as long as its longest (no
// band, no abandon), whose ratio to the cells is the batches' padding.
//
// Workloads (cells are query length times each used lane's own length):
//   batch_short   4 queries of 30-150 bases against 512 targets of 30-150,
//                 sorted by length into batches, no cut-off
//   batch_cutoff  the same with a cut-off of 60 (band and early abandon)
//   batch_long    a query of 2,000 bases against two batches of 1,000-4,000
//   pair_long     the pair kernel on two related sequences of 5,000 bases
//   pair_short    the pair kernel, 40 bases against 5,000 (in registers)
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "compare/scheme.h"
#include "compare/dispatch/registry.h"
#include "batch_builder.h"
#include "generators.h"

namespace {

using codes = std::vector<uint8_t>;

codes random_codes(gen::rng& r, size_t n) {
  const std::string s = gen::random_sequence(r, n, gen::bases);
  return kestravin::encode(s.data(), s.size());
}

codes mutated(gen::rng& r, const codes& c, double rate) {
  std::string s;
  for (uint8_t x : c) s += "ACGTN"[x];
  const std::string m = gen::mutate(r, s, rate, gen::bases);
  return kestravin::encode(m.data(), m.size());
}

struct workload {
  std::vector<codes> queries, targets;
  int32_t cutoff = INT32_MIN;
  bool pairs = false;
};

workload make(const std::string& name) {
  gen::rng r(7);
  workload w;
  auto lengths = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(r); };
  if (name == "batch_short" || name == "batch_cutoff") {
    for (int k = 0; k < 4; ++k) w.queries.push_back(random_codes(r, lengths(30, 150)));
    for (int k = 0; k < 512; ++k)
      w.targets.push_back(k % 20 == 0 ? mutated(r, w.queries[k % 4], 0.1) : random_codes(r, lengths(30, 150)));
    if (name == "batch_cutoff") w.cutoff = 60;
  } else if (name == "batch_long") {
    w.queries.push_back(random_codes(r, 2000));
    for (int k = 0; k < 32; ++k) w.targets.push_back(random_codes(r, lengths(1000, 4000)));
  } else if (name == "pair_long") {
    w.queries.push_back(random_codes(r, 5000));
    w.targets.push_back(mutated(r, w.queries[0], 0.1));
    w.pairs = true;
  } else if (name == "pair_short") {
    w.queries.push_back(random_codes(r, 40));
    w.targets.push_back(random_codes(r, 5000));
    w.pairs = true;
  } else {
    std::fprintf(stderr, "kernel_cells: unknown workload %s\n", name.c_str());
    std::exit(2);
  }
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kernel_cells VARIANT WORKLOAD REPS\n");
    return 2;
  }
  const kestravin::kernel_variant* k = kestravin::find_kernel(argv[1]);
  if (!k || !k->supported()) {
    std::fprintf(stderr, "kernel_cells: no variant %s on this CPU\n", argv[1]);
    return 2;
  }
  workload w = make(argv[2]);
  const int reps = std::atoi(argv[3]);
  int64_t cells = 0, checksum = 0, swept = 0;  // swept: a batch's lanes all as long as its longest
  if (w.pairs) {
    const codes &a = w.queries[0], &b = w.targets[0];
    cells = static_cast<int64_t>(a.size()) * static_cast<int64_t>(b.size());
    swept = cells;
    for (int rep = 0; rep < reps; ++rep)
      checksum += k->score_pair(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                                w.cutoff, true, kestravin::end_rule::global);
  } else {
    // A batch of 32 takes two targets of 5 kb in the long workload: the same
    // two batches' targets for every width.
    if (argv[2] == std::string("batch_long")) w.targets.resize(2 * static_cast<size_t>(k->width));
    std::sort(w.targets.begin(), w.targets.end(), [](const codes& x, const codes& y) { return x.size() < y.size(); });
    std::vector<testing_support::laid_out> laid;
    int64_t total = 0;
    for (const auto& t : w.targets) total += static_cast<int64_t>(t.size());
    for (size_t first = 0; first < w.targets.size(); first += static_cast<size_t>(k->width))
      laid.push_back(testing_support::lay_out(w.targets, first, k->width));
    int64_t padded = 0;
    for (size_t first = 0; first < w.targets.size(); first += static_cast<size_t>(k->width))
      padded += static_cast<int64_t>(w.targets[std::min(w.targets.size(), first + k->width) - 1].size()) * k->width;
    for (const auto& q : w.queries) {
      cells += static_cast<int64_t>(q.size()) * total;
      swept += static_cast<int64_t>(q.size()) * padded;
    }
    std::vector<int32_t> out(static_cast<size_t>(k->width));
    for (int rep = 0; rep < reps; ++rep)
      for (const auto& q : w.queries)
        for (const auto& one : laid) {
          k->score_batch(q.data(), static_cast<int32_t>(q.size()), one.b, w.cutoff, out.data());
          for (int32_t l = 0; l < one.b.used; ++l) checksum += out[static_cast<size_t>(l)];
        }
  }
  // The checksum keeps the calls from being dropped, and shows that every
  // variant computed the same scores.
  std::printf("%lld %lld %lld\n", static_cast<long long>(cells), static_cast<long long>(checksum),
              static_cast<long long>(swept));
  return 0;
}
