// The plan: the order in which lines are laid out, the classes of identical
// lines, and against a library its one layout.
#include "compare/engine/plan.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "compare/engine/layout.h"
#include "compare/engine/reach.h"
#include "compare/kernels/abi.h"
#include "compare/dispatch/registry.h"

namespace kestravin {

namespace {

// A layout pads every lane to its batch's longest line, so a very long line
// would cost its length times the lane count in memory. Such lines are
// scored one pair at a time instead, straight from their codes; at that
// length the single-pair kernel is about as fast per cell as a batch
// (kernel_bench's long batches against its long pair), and 2^20 keeps a
// 64-lane layout of one such batch at 64 MiB.
constexpr int32_t default_long_line = 1 << 20;

// Rows that share one layout of the later lines. More rows per block make
// that shared layout cheaper per row, but every row also lays out the lines
// of its own block after it, which grows with the block. On long lists of
// short lines 256 rows ran faster and in less memory than 64, and on short
// lists the two were alike; bench/perf.sh is the benchmark to re-tune it
// with.
constexpr int32_t default_block_rows = 256;

// The classes of identical code strings (row_plan.h), empty when every
// string differs. The memory is linear in the list: a class per line at
// most, and a hash table of views into the codes, which the plan does not
// own but which outlive it.
line_classes find_classes(code_strings strings) {
  const int32_t n = strings.n;
  line_classes found;
  if (n < 2) return found;
  std::unordered_map<std::string_view, int32_t> seen;
  seen.reserve(static_cast<size_t>(n));
  std::vector<int32_t> class_of(static_cast<size_t>(n));
  int32_t classes = 0;
  for (int32_t k = 0; k < n; ++k) {
    const std::string_view line(reinterpret_cast<const char*>(strings.sequence(k)),
                                static_cast<size_t>(strings.length(k)));
    class_of[k] = seen.emplace(line, classes).first->second;
    if (class_of[k] == classes) ++classes;
  }
  if (classes == n) return found;  // nothing to share
  found.start.assign(static_cast<size_t>(classes) + 1, 0);
  for (int32_t c : class_of) ++found.start[c + 1];
  for (int32_t c = 0; c < classes; ++c) found.start[c + 1] += found.start[c];
  found.lines.resize(static_cast<size_t>(n));
  std::vector<int32_t> fill(found.start.begin(), found.start.end() - 1);
  for (int32_t k = 0; k < n; ++k) found.lines[fill[class_of[k]]++] = k;
  found.of = std::move(class_of);
  return found;
}

// The list's classes, scored through their last line.
void set_classes(row_plan& p, bool wanted) {
  p.dedup = false;
  p.is_last.assign(static_cast<size_t>(p.list.n), 1);
  if (!wanted) return;
  line_classes found = find_classes(p.list);
  if (found.of.empty()) return;
  p.dedup = true;
  p.classes = std::move(found);
  for (int32_t k = 0; k < p.list.n; ++k)
    p.is_last[k] = p.classes.lines[p.classes.start[p.classes.of[k] + 1] - 1] == k;
}

// What both kinds of plan take from the options: the lines, the cut-off and
// the kernels.
row_plan common_plan(code_strings list, int32_t cutoff, const plan_options& options) {
  row_plan p{};
  p.list = list;
  p.cutoff.edge = cutoff;
  // Without pruning the kernels are told so by no_cutoff, which also means
  // no band.
  p.cutoff.kernels = options.prune ? cutoff : no_cutoff;
  p.cutoff.band = options.band;
  p.ends = options.ends;
  p.cutoff.filters = options.filters;
  p.cutoff.count_cuts = options.count_cuts;
  p.strand = options.strand;
  // With a chooser, rows take its first candidates before any row is timed.
  const row_kernels& asked = options.kernels;
  const kernel_choice choice = asked.chooser        ? asked.chooser->choice()
                               : asked.choice.batch ? asked.choice
                                                    : static_choice({});
  p.kernels.batch = choice.batch;
  p.kernels.pair = choice.pair ? choice.pair : choice.batch;
  p.kernels.half_cost = choice.half_cost;
  p.kernels.width = p.kernels.batch->width;
  p.kernels.chooser = asked.chooser;
  p.block_rows = options.block_rows > 0 ? options.block_rows : default_block_rows;
  p.row_limit = options.row_limit > 0 ? std::min(options.row_limit, list.n) : list.n;
  set_classes(p, options.dedup);
  return p;
}

int32_t long_line_of(const plan_options& options) {
  return options.long_line > 0 ? options.long_line : default_long_line;
}

// The square part: the order in which the lines are laid out, block by
// block.
square_rows square_part(const row_plan& p, int32_t long_line) {
  square_rows q;
  auto shorter = [&](int32_t a, int32_t b) { return p.length(a) < p.length(b); };
  for (int32_t k = 0; k < p.list.n; ++k) {
    if (k % p.block_rows == 0) q.block_start.push_back(static_cast<int32_t>(q.block_sorted.size()));
    if (p.length(k) >= long_line) {
      q.long_lines.push_back(k);
      continue;
    }
    q.by_length.push_back(k);
    q.block_sorted.push_back(k);
  }
  q.block_start.push_back(static_cast<int32_t>(q.block_sorted.size()));
  std::stable_sort(q.by_length.begin(), q.by_length.end(), shorter);
  for (size_t b = 0; b + 1 < q.block_start.size(); ++b)
    std::stable_sort(q.block_sorted.begin() + q.block_start[b], q.block_sorted.begin() + q.block_start[b + 1],
                     shorter);
  return q;
}

// The records `laid` (shortest first) in batches of `width` lanes.
void lay_out_library(code_strings records, const std::vector<int32_t>& laid, int32_t width, batch_layout& l) {
  // Every row scores every batch, and a batch costs its longest record on
  // every lane, used or not. So the one batch that is not full takes the
  // shortest records: each batch then ends at the shortest record it can
  // (batch k from the top at the (k * width)-th longest), which no other
  // split into as many batches beats. Laid out at the long end, the partial
  // batch of a 100-record library of 300-1500 bp held the 36 longest
  // records, and a row cost nearly a third more.
  const auto count = static_cast<int32_t>(laid.size());
  const int32_t partial = count % width;
  // Held for the plan's life, so sized exactly rather than grown by
  // doubling: a batch takes its longest (last) record's length, rounded up
  // to eight, times the width, and each lay_out call a half width more.
  int64_t bytes = (partial > 0 ? width / 2 : 0) + (count > partial ? width / 2 : 0);
  for (int32_t end = count; end > 0; end -= width)
    bytes += (int64_t{records.length(laid[static_cast<size_t>(end - 1)])} + 7) / 8 * 8 * width;
  const size_t batches = static_cast<size_t>((count + width - 1) / width);
  l.codes.reserve(static_cast<size_t>(bytes));
  l.code_offset.reserve(batches);
  l.used.reserve(batches);
  l.lengths.reserve(batches * static_cast<size_t>(width));
  l.ids.reserve(batches * static_cast<size_t>(width));
  lay_out(records.codes, records.offsets, width, laid.data(), partial, l);
  lay_out(records.codes, records.offsets, width, laid.data() + partial, count - partial, l);
}

// The library part. The library is laid out here, once, as the square run
// lays out the lines after a block, and every row reads that layout: a row
// costs its scoring only, whatever the length of the list.
library_rows library_part(const row_plan& p, code_strings records, int32_t long_line, bool dedup) {
  library_rows q;
  q.records = records;
  if (dedup) {
    q.classes = find_classes(records);
  }
  // Only rows before the limit are ever scored, so only they decide which
  // records are worth a lane.
  std::vector<int32_t> rows;
  if (kernels::prunes(p.cutoff.kernels))
    for (int32_t i = 0; i < p.row_limit; ++i) rows.push_back(p.length(i));
  const reach_filter scorable(p.cutoff.kernels, p.ends, std::move(rows));
  std::vector<int32_t> laid;
  for (int32_t j = 0; j < records.n; ++j) {
    if (!q.classes.of.empty() && q.classes.lines[q.classes.start[q.classes.of[j]]] != j)
      continue;  // scored through the first of its class
    if (records.length(j) >= long_line)
      q.long_records.push_back(j);
    else if (scorable(records.length(j)))
      laid.push_back(j);
  }
  std::stable_sort(laid.begin(), laid.end(),
                   [&](int32_t a, int32_t b) { return records.length(a) < records.length(b); });
  lay_out_library(records, laid, p.kernels.width, q.layout);
  if (p.kernels.chooser)
    for (int32_t w : p.kernels.chooser->widths())
      if (w != p.kernels.width) {
        q.other_widths.emplace_back(w, batch_layout{});
        lay_out_library(records, laid, w, q.other_widths.back().second);
      }
  return q;
}

}  // namespace

pair_plan::pair_plan(row_plan plan) : fixed(std::move(plan)), layouts(fixed), shared(fixed) {}

void pair_plan_deleter::operator()(pair_plan* plan) const { delete plan; }

owned_plan make_plan(code_strings list, const code_strings* library, int32_t cutoff, const plan_options& options) {
  row_plan plan = common_plan(list, cutoff, options);
  const int32_t long_line = long_line_of(options);
  if (library)
    plan.kind = library_part(plan, *library, long_line, options.dedup);
  else
    plan.kind = square_part(plan, long_line);
  return owned_plan(new pair_plan(std::move(plan)));
}

}  // namespace kestravin
