// --resume: an earlier run's edge list, checked and kept, so that this run
// only appends what that one did not write.
#pragma once

#include <string>

namespace kestravin {

struct pair_plan;
struct row_range;
class edge_output;

// Opens `path` for `out`, keeping the longest prefix of whole edge lines an
// earlier run of this same list, cut-off and part left there (what follows
// it, a cut line or rows written ahead of a gap, is cut off), and appends
// the rest of the row that prefix ends in. `rows.first` then moves past that
// row. A missing or empty file is a fresh start. Returns -1 to go on, or
// the exit status after saying why not: a file that is no edge list, or
// one that does not match this run, is refused and left as it was; so is
// a compressed output (.gz, .zst), which cannot be cut back to a line.
int resume_output(const std::string& path, const pair_plan& plan, int32_t cutoff, row_range& rows, edge_output& out);

}  // namespace kestravin
