// Inside the engine: the fixed plan every row reads, and beside it the two
// stores that rows share, each behind its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "compare/engine/engine.h"
#include "compare/engine/kept_rows.h"
#include "compare/engine/layout.h"
#include "compare/engine/layout_cache.h"

namespace kestravin {

// What is fixed once the list is known: the lines, the cut-off, the kernels,
// the classes of identical lines and the order of layout. Never written
// after make_plan.
struct row_plan {
  const uint8_t* codes;
  const int64_t* offsets;
  int32_t n;
  int32_t cutoff;        // what an edge must reach
  int32_t bound;         // the cut-off for the pair bound and the kernels: no_cutoff without pruning
  bool band;             // the kernels' band (batch::band), with pruning
  const kernel_variant* kernel;       // the batch kernel
  const kernel_variant* pair_kernel;  // the single-pair kernel
  int32_t half_cost;                  // kernel_choice::half_cost
  // With a chooser, each row asks it for its kernels instead (the three
  // above are then what rows take before it has a choice), and is laid out
  // at its batch kernel's width.
  std::shared_ptr<kernel_chooser> chooser;
  int32_t block_rows;
  int32_t row_limit;  // rows at or past it are never scored
  int32_t width;
  // Lines with identical codes (case and unknown bytes folded, as scoring
  // folds them) have identical rows. With `dedup`, each class of them is
  // scored once per row, through its last line, and the result is copied to
  // every line of the class after the row. Empty without duplicates.
  bool dedup;
  std::vector<int32_t> class_of;     // line -> class
  std::vector<int32_t> class_lines;  // the lines of class c, ascending, at [class_start[c], class_start[c + 1])
  std::vector<int32_t> class_start;
  std::vector<uint8_t> is_last;      // line is the last of its class (every line without dedup)
  std::vector<int32_t> by_length;     // every line laid out, shortest first
  std::vector<int32_t> long_lines;    // lines never laid out, ascending
  std::vector<int32_t> block_sorted;  // each block's laid-out lines, shortest first
  std::vector<int32_t> block_start;   // block b's lines are block_sorted[block_start[b]..[b + 1])

  // A cross plan scores every row against every library record instead of
  // the lines after it. The list is then never laid out (by_length,
  // long_lines and the blocks stay empty); the library is, once, and every
  // row reads that one layout.
  bool cross = false;
  const uint8_t* library_codes = nullptr;
  const int64_t* library_offsets = nullptr;
  int32_t n_library = 0;
  // Every record short of the long-line limit that some row can reach,
  // shortest first; with library dedup only the first record of each class.
  batch_layout library_layout;
  // The same records at the chooser's other widths.
  std::vector<std::pair<int32_t, batch_layout>> library_layouts;
  std::vector<int32_t> library_long;  // records scored one pair at a time, ascending
  // Identical library records score alike against any row: each class is
  // scored through its first record and its edge copied to the others.
  // Empty without duplicates (or without dedup).
  std::vector<int32_t> library_class_of;     // record -> class
  std::vector<int32_t> library_class_lines;  // the records of class c, ascending, at [start[c], start[c + 1])
  std::vector<int32_t> library_class_start;

  int32_t length(int32_t k) const { return static_cast<int32_t>(offsets[k + 1] - offsets[k]); }
  const uint8_t* sequence(int32_t k) const { return codes + offsets[k]; }
  int32_t library_length(int32_t j) const {
    return static_cast<int32_t>(library_offsets[j + 1] - library_offsets[j]);
  }
  const uint8_t* library_sequence(int32_t j) const { return library_codes + library_offsets[j]; }
  // The library laid out at `w` lanes.
  const batch_layout& library_at(int32_t w) const {
    for (const auto& l : library_layouts)
      if (l.first == w) return l.second;
    return library_layout;
  }
};

struct pair_plan {
  explicit pair_plan(row_plan fixed);
  const row_plan fixed;
  mutable layout_cache layouts;  // of the lines after each block
  mutable kept_rows kept;        // rows by class, for the later rows of their class
};

}  // namespace kestravin
