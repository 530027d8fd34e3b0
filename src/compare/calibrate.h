// Choosing a run's kernels by timing them on a sample of its own lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/kernels/registry.h"

namespace kestravin {

// A run's lines as the engine takes them: sequence k is
// codes[offsets[k]..offsets[k + 1]).
struct run_lines {
  const uint8_t* codes;
  const int64_t* offsets;
  int32_t n;
  int32_t cutoff;
};

struct kernel_timing {
  std::string kind;  // "batch" (every lane), "half" (the low half of the lanes) or "pair"
  std::string variant;
  double seconds;  // one pass over the sample, the fastest pass measured
  double cells;    // lane-cells of one pass (a batch kernel sweeps its longest lane on every lane)
};

struct kernel_calibration {
  kernel_choice choice;
  // "measured", "static" (a short run, or KESTRAVIN_CALIBRATE=0) or
  // "forced" (KESTRAVIN_KERNEL).
  std::string method;
  double planned_seconds = 0;  // the run's work as estimated from the static kernel; 0: not estimated
  double seconds = 0;          // spent choosing
  std::vector<kernel_timing> timings;
};

// Times every candidate on one sample of the run's lines, each kind of call
// separately, and takes the fastest of each kind: the batch kernel by its
// time per lane-cell, the pair kernel by its time, and the batch kernel's
// cost on half a batch against a whole one as the choice's half_cost. `candidates`
// must be runnable here; the first is the static choice.
// With `probe`, only the batch kernel on whole batches and the pair kernel,
// in one round: enough to plan the run.
kernel_calibration measure_kernels(const run_lines& run, const std::vector<const kernel_variant*>& candidates,
                                   bool probe = false);

// The kernels for a run that scores `pairs` pairs on `threads` threads: the
// variant KESTRAVIN_KERNEL forces, the static choice (KESTRAVIN_CALIBRATE=0,
// or a short run), or the measured one when the run is long enough for the
// measuring to cost next to nothing (or KESTRAVIN_CALIBRATE=1).
kernel_calibration choose_kernels(const run_lines& run, uint64_t pairs, int32_t threads);

// The same for a run of the lines of `list` (its cut-off counts) against
// every record of `library`, as a cross plan scores them: the sample's rows
// are lines of the list, their batches and pairs records of the library.
// For `pairs` of the list's lines times the library's records:
//   choose_cross_kernels({list...}, {library codes, offsets, n_library, cutoff}, rows x n_library, threads)
kernel_calibration measure_cross_kernels(const run_lines& list, const run_lines& library,
                                         const std::vector<const kernel_variant*>& candidates, bool probe = false);
kernel_calibration choose_cross_kernels(const run_lines& list, const run_lines& library, uint64_t pairs,
                                        int32_t threads);

// The run's work in lane-cells, at most: every pair the cut-off's bound
// leaves (both strands), split into pairs whose both sides have at least
// `long_side` bases and the others.
struct planned_cells {
  double short_pairs = 0, long_pairs = 0;
};
planned_cells plan_cells(const run_lines& run, int32_t long_side);
// Every pair of a line of `list` and a record of `library` (the list's cut-off).
planned_cells plan_cross_cells(const run_lines& list, const run_lines& library, int32_t long_side);

}  // namespace kestravin
