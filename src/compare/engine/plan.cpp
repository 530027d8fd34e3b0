// The plan: the order in which lines are laid out, and the classes of
// identical lines.
#include "compare/engine/plan.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "compare/kernels/abi.h"
#include "compare/kernels/registry.h"

namespace kestravin {

namespace {

// A layout pads every lane to its batch's longest line, so a very long line
// would cost its length times the lane count in memory. Such lines are
// scored one pair at a time instead, straight from their codes; at that
// length the single-pair kernel is about as fast per cell as a batch
// (kernel_bench's long batches against its long pair), and 2^20 keeps a
// 64-lane layout of one such batch at 64 MiB.
constexpr int32_t long_line = 1 << 20;

// Rows that share one layout of the later lines. More rows per block make
// that shared layout cheaper per row, but every row also lays out the lines
// of its own block after it, which grows with the block. On long lists of
// short lines 256 rows ran faster and in less memory than 64, and on short
// lists the two were alike; bench/perf.sh is the benchmark to re-tune it
// with.
constexpr int32_t default_block_rows = 256;

// Classes of identical code strings, numbered by first line. The memory is
// linear in the list: a class per line at most, and a hash table of views
// into the codes, which the plan does not own but which outlive it.
void find_classes(row_plan& p, bool wanted) {
  p.dedup = false;
  p.is_last.assign(static_cast<size_t>(p.n), 1);
  if (!wanted || p.n < 2) return;
  std::unordered_map<std::string_view, int32_t> seen;
  seen.reserve(static_cast<size_t>(p.n));
  std::vector<int32_t> class_of(static_cast<size_t>(p.n));
  int32_t classes = 0;
  for (int32_t k = 0; k < p.n; ++k) {
    const std::string_view codes(reinterpret_cast<const char*>(p.sequence(k)), static_cast<size_t>(p.length(k)));
    class_of[k] = seen.emplace(codes, classes).first->second;
    if (class_of[k] == classes) ++classes;
  }
  if (classes == p.n) return;  // nothing to share
  p.dedup = true;
  p.class_start.assign(static_cast<size_t>(classes) + 1, 0);
  for (int32_t c : class_of) ++p.class_start[c + 1];
  for (int32_t c = 0; c < classes; ++c) p.class_start[c + 1] += p.class_start[c];
  p.class_lines.resize(static_cast<size_t>(p.n));
  std::vector<int32_t> fill(p.class_start.begin(), p.class_start.end() - 1);
  for (int32_t k = 0; k < p.n; ++k) p.class_lines[fill[class_of[k]]++] = k;
  for (int32_t k = 0; k < p.n; ++k) p.is_last[k] = p.class_lines[p.class_start[class_of[k] + 1] - 1] == k;
  p.class_of = std::move(class_of);
}

}  // namespace

pair_plan::pair_plan(row_plan plan) : fixed(std::move(plan)), layouts(fixed), kept(fixed) {}

pair_plan* make_plan(const uint8_t* codes, const int64_t* offsets, int32_t n, int32_t cutoff,
                     const plan_options& options) {
  row_plan plan{};
  row_plan* p = &plan;
  p->codes = codes;
  p->offsets = offsets;
  p->n = n;
  p->cutoff = cutoff;
  // Without pruning the kernels are told so by no_cutoff, which also means
  // no band.
  p->bound = options.prune ? cutoff : no_cutoff;
  p->band = options.band;
  const kernel_choice choice = options.kernel  ? kernel_choice{options.kernel, options.kernel, 0}
                               : options.choice.batch ? options.choice
                                                      : static_choice();
  p->kernel = choice.batch;
  p->pair_kernel = choice.pair ? choice.pair : choice.batch;
  p->half_cost = choice.half_cost;
  p->width = p->kernel->width;
  p->block_rows = options.block_rows > 0 ? options.block_rows : default_block_rows;
  p->row_limit = options.row_limit > 0 ? std::min(options.row_limit, n) : n;

  find_classes(*p, options.dedup);
  auto shorter = [&](int32_t a, int32_t b) { return p->length(a) < p->length(b); };
  for (int32_t k = 0; k < n; ++k) {
    if (k % p->block_rows == 0) p->block_start.push_back(static_cast<int32_t>(p->block_sorted.size()));
    if (p->length(k) >= long_line) {
      p->long_lines.push_back(k);
      continue;
    }
    p->by_length.push_back(k);
    p->block_sorted.push_back(k);
  }
  p->block_start.push_back(static_cast<int32_t>(p->block_sorted.size()));
  std::stable_sort(p->by_length.begin(), p->by_length.end(), shorter);
  for (size_t b = 0; b + 1 < p->block_start.size(); ++b)
    std::stable_sort(p->block_sorted.begin() + p->block_start[b], p->block_sorted.begin() + p->block_start[b + 1],
                     shorter);
  return new pair_plan(std::move(plan));
}

pair_plan* make_cross_plan(const uint8_t* codes, const int64_t* offsets, int32_t n, const uint8_t* library_codes,
                           const int64_t* library_offsets, int32_t n_library, int32_t cutoff,
                           const plan_options& options) {
  plan_options own = options;
  own.dedup = false;
  pair_plan* square = make_plan(codes, offsets, n, cutoff, own);
  row_plan plan = square->fixed;
  delete square;
  plan.cross = true;
  plan.library_codes = library_codes;
  plan.library_offsets = library_offsets;
  plan.n_library = n_library;
  return new pair_plan(std::move(plan));
}

}  // namespace kestravin
