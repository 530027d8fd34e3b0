// The summary of a finished run (--stats FILE): what was asked, what was
// done and what it cost, as one JSON object.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "compare/dispatch/calibrate.h"

namespace kestravin {

struct run_config;

// Counted as rows are turned into edge lines (row_sink.h), by whichever
// thread does it.
struct run_tally {
  std::atomic<uint64_t> same_edges{0}, diff_edges{0};
  // With --best: SameStrand hits before the selection, which decide the
  // pairs scored against the reverse complement.
  std::atomic<uint64_t> same_hits{0};
  // Pairs that reached the cut-off but failed a filter (--min-identity,
  // ...), by the strand of their edge.
  std::atomic<uint64_t> filtered_same{0}, filtered_diff{0};
  // The edge list once complete: its bytes as written and as text.
  uint64_t file_bytes = 0, text_bytes = 0;
};

struct run_summary {
  std::string version, kernel;
  // How the kernels were chosen (kernel_calibration), and what they are.
  // figure_kernel: the variant whose figure kernels the figure pass ended on.
  std::string choice_method = "static", pair_kernel, figure_kernel, kernel_timings;
  int32_t half_cost = 0;
  double planned_seconds = 0, calibration_seconds = 0;
  int32_t threads = 0, lines = 0, cutoff = 0, part = 1, parts = 1;
  uint64_t pairs = 0, same_edges = 0, diff_edges = 0, bytes = 0, text_bytes = 0;
  uint64_t pairs_this_process = 0;  // less than `pairs` after --resume
  bool filtered = false;            // a filter was given: edges_filtered is written
  bool both_strands = false;        // every pair was scored on both strands (filters, or --strand best)
  std::string ends = "global";      // --ends: the alignment scored
  uint64_t filtered_same = 0, filtered_diff = 0;
  // With filters: the pairs each filter's least passing score cut (bound_cuts).
  uint64_t cut_identity = 0, cut_coverage = 0, cut_aligned = 0;
  double wall_seconds = 0, cpu_seconds = 0;
  long peak_rss_kib = 0;
  int32_t best = 0;  // --best (0: all)
  // The kind's own keys and values, after "lines" (run_kind.h): against a
  // library its records and --best; none for a square run.
  std::vector<std::pair<std::string, std::string>> kind_keys;
  uint64_t same_hits = 0;  // with --best: SameStrand hits before the selection
  // With --representatives or --family-fasta: the families laid out, after
  // the edges' counts.
  std::vector<std::pair<std::string, std::string>> family_keys;
};

// The summary of the run: the configuration and counts given (`pairs` of
// the whole part, `pairs_now` of them scored by this process), the tally
// (which after --resume includes the edges kept), the active kernel, and
// the process's own CPU time and peak resident size.
run_summary summarize(const run_config& config, int32_t threads, int32_t lines, uint64_t pairs,
                      uint64_t pairs_now, double wall_seconds, const run_tally& tally);

// The kernels the run used and the timings that chose them.
void record_kernels(run_summary& s, const kernel_calibration& k);

// The JSON object, one key a line, keys in a fixed order.
std::string summary_json(const run_summary& s);

// Writes `text` to `path` as a whole or not at all: a new file beside it,
// then renamed over it; a device or a pipe is written directly. On failure
// returns false with `error` set. `durable`: the new file is on the disk
// (fsync) before it takes the name. Without, a crash of the machine may
// leave an empty file under the name, but the call costs no journal commit,
// which on ext4 would also write out every dirty byte of the edge list.
bool write_atomically(const std::string& path, const std::string& text, std::string& error, bool durable = true);

}  // namespace kestravin
