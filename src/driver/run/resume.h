// --resume: what an earlier run's edge list keeps, decided here and applied
// by the run (run.cpp), so that this run only appends what that one did not
// write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/edge.h"
#include "driver/io/digest.h"
#include "driver/io/owned_fd.h"
#include "driver/run/parts.h"

namespace kestravin {

struct pair_plan;
struct run_identity;
class row_sink;
class run_kind;

// What resume_output reads: the run's edge list and record, what the record
// must state, and the rows of this part, scored again by `plan` and
// formatted by `sink` to check the lines kept.
struct resume_request {
  const std::string& path;    // the edge list (config.output)
  const std::string& record;  // its run record; empty: none
  const run_identity& identity;
  const pair_plan& plan;
  const run_kind& kind;
  row_range rows;
  int32_t cutoff;
  bool figures;  // --identity: the lines carry the figures' columns
};

// What resuming decided, for the run to apply.
struct kept_output {
  enum class start {
    fresh,           // nothing to read back: the edge list is written as in any run
    no_file,         // none yet: an older record goes first, then as any run
    kept,            // `fd` holds the file, its first `bytes` kept
  } how = start::fresh;
  owned_fd fd;            // open for reading and writing on the edge list
  int64_t bytes = 0;      // whole lines kept
  content_digest digest;  // of those bytes
  uint64_t same = 0, diff = 0;  // the edges kept
  int32_t first_row = 0;  // the first row to score
  int32_t last_kept = -1; // the row of the last line kept; -1: none
  bool record_kept = false;  // the record is this run's and stays; else the run writes its own
  bool complete = false;     // the run had ended and its file is whole: nothing is left to do
  // The rest of the row the kept lines end in, selected already: written
  // before the rows from `first_row` on (`tail_row` -1: none), with its
  // pairs and the filters' drops among them.
  int32_t tail_row = -1;
  std::vector<edge> tail;
  uint64_t tail_pairs = 0, tail_dropped_same = 0, tail_dropped_diff = 0;
};

// Decides what of the edge list an earlier run of this same list, cut-off
// and part left is kept: the longest prefix of whole edge lines (what
// follows it, a cut line or rows written ahead of a gap, is cut off), and
// the rest of the row it ends in to append. The rows after that row are
// then scored (none when the record says the run ended and the file is as
// long as it was then). Each kept line is counted by `sink`
// (count_kept_line); nothing else is changed, and nothing written.
//
// The earlier run is known by its record (run_record.h), which must state
// `identity`: a file whose record differs, is damaged or is missing is
// refused, and so is a kept prefix that rows scored again contradict. A
// missing file is a fresh start (an older record is removed first), and so
// is an empty one without a record. Returns -1 to go on, or the exit status
// with `message` (no line feed) saying why not; a refused file and its
// record are left as they were; so is a compressed output (.gz, .zst),
// which cannot be cut back to a line.
int resume_output(const resume_request& in, row_sink& sink, kept_output& kept, std::string& message);

// "resumed: kept N lines (rows F–K), scoring from row K+1", for lines kept
// of a run not complete; "" when none were.
std::string resumed_text(const kept_output& kept, int32_t part_first);

}  // namespace kestravin
