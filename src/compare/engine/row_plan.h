// Inside the engine: the fixed plan every row reads, in two parts, what
// every run has and what only its kind (square, or against a library) has.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "compare/dispatch/calibrate.h"
#include "compare/code_strings.h"
#include "compare/edge.h"
#include "compare/engine/layout.h"
#include "compare/dispatch/registry.h"
#include "compare/pass_bound.h"

namespace kestravin {

// Classes of identical code strings (case and unknown bytes folded, as
// scoring folds them), numbered by first string: of[k], and the strings of
// class c, ascending, at lines[start[c]..start[c + 1]). Empty without
// duplicates.
struct line_classes {
  std::vector<int32_t> of;
  std::vector<int32_t> lines;
  std::vector<int32_t> start;
  bool empty() const { return of.empty(); }
};

// The kernels every row takes, or, with a chooser, what rows take before it
// has a choice: then each row asks it instead, and is laid out at its batch
// kernel's width.
struct plan_kernels {
  const kernel_variant* batch;  // the batch kernel
  const kernel_variant* pair;   // the single-pair kernel
  int32_t half_cost;            // kernel_choice::half_cost
  int32_t width;                // the batch kernel's
  std::shared_ptr<kernel_chooser> chooser;
};

// What an edge must reach, and what the kernels are told of it.
struct plan_cutoff {
  int32_t edge;     // the run's cut-off
  int32_t kernels;  // what the pair bound and the kernels get: the same, or no_cutoff without pruning
  bool band;        // the kernels' band (batch::band), with pruning
  // With any(), each pair's own cut-off is also the least score an
  // alignment passing the filters can have (plan_options::filters).
  pass_filters filters;
  bool count_cuts;  // plan_options::count_cuts
};

// A square run lays out, block by block, the lines after each block, in one
// order by length for the whole list.
struct square_rows {
  std::vector<int32_t> by_length;     // every line laid out, shortest first
  std::vector<int32_t> long_lines;    // lines never laid out, ascending
  std::vector<int32_t> block_sorted;  // each block's laid-out lines, shortest first
  std::vector<int32_t> block_start;   // block b's lines are block_sorted[block_start[b]..[b + 1])
};

// A run against a library scores every row against every record instead of
// the lines after it. The list is then never laid out; the library is,
// once (at each width a row may take), and every row reads that layout.
struct library_rows {
  code_strings records;
  // Every record short of the long-line limit that some row can reach,
  // shortest first; with library dedup only the first record of each class.
  batch_layout layout;
  // The same records at the chooser's other widths.
  std::vector<std::pair<int32_t, batch_layout>> other_widths;
  std::vector<int32_t> long_records;  // records scored one pair at a time, ascending
  // Identical records score alike against any row: each class is scored
  // through its first record and its edge copied to the others. Empty
  // without duplicates (or without dedup).
  line_classes classes;

  // The library laid out at `w` lanes.
  const batch_layout& layout_at(int32_t w) const {
    for (const auto& l : other_widths)
      if (l.first == w) return l.second;
    return layout;
  }
};

// What is fixed once the list is known: the lines, the cut-off, the kernels,
// the classes of identical lines, and the kind's own part. Never written
// after make_plan.
struct row_plan {
  code_strings list;
  plan_cutoff cutoff;
  end_rule ends;  // the alignment scored (batch::ends)
  plan_kernels kernels;
  int32_t block_rows;
  int32_t row_limit;  // rows at or past it are never scored
  strand_rule strand;  // plan_options::strand
  // Lines with identical codes have identical rows. With `dedup`, each
  // class of them is scored once per row, through its last line, and the
  // result is copied to every line of the class after the row.
  bool dedup;
  line_classes classes;
  std::vector<uint8_t> is_last;  // line is the last of its class (every line without dedup)

  std::variant<square_rows, library_rows> kind;

  int32_t length(int32_t k) const { return list.length(k); }
  const uint8_t* sequence(int32_t k) const { return list.sequence(k); }
  // Null in a square run.
  const library_rows* library() const { return std::get_if<library_rows>(&kind); }
  const square_rows& square() const { return std::get<square_rows>(kind); }
};

}  // namespace kestravin
