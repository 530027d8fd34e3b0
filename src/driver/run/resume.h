// --resume: an earlier run's edge list, checked and kept, so that this run
// only appends what that one did not write.
#pragma once

#include <cstdint>
#include <string>

namespace kestravin {

struct run_state;

// What resuming found.
struct resumed {
  bool record_kept = false;  // the record is this run's and stays; else the run writes its own
  bool complete = false;     // the run had ended and its file is whole: nothing is left to do
  uint64_t tail_pairs = 0;   // pairs of the continued row that this process writes
};

// Opens the run's edge list (config.output) for `run.out`, keeping the
// longest prefix of whole edge lines an earlier run of this same list,
// cut-off and part left there (what follows it, a cut line or rows written
// ahead of a gap, is cut off), and appends the rest of the row that prefix
// ends in. `run.rows.first` then moves past that row (past every row when
// the record says the run ended and the file is as long as it was then).
// The rows scored again by `run.plan` are formatted by `run.sink`, and the
// edges kept and appended are counted in its tally.
//
// The earlier run is known by its record at `run.record` (run_record.h),
// which must state `run.identity`: a file whose record differs, is damaged or is missing is
// refused, and so is a kept prefix that rows scored again contradict. A
// missing file is a fresh start (an older record is removed first), and so
// is an empty one without a record. Returns -1 to go on, or the exit status
// after saying why not; a refused file and its record are left as they
// were; so is a compressed output (.gz, .zst), which cannot be cut back to
// a line.
int resume_output(run_state& run, resumed& r);

}  // namespace kestravin
