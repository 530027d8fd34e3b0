// The comparison of rows [first, last): rows handed out in order to the
// workers, whose lines go to the edge list in row order; the workers also
// write the blocks of it they complete.
#pragma once

#include <atomic>
#include <cstdint>

namespace kestravin {

struct pair_plan;
struct row_range;
class edge_output;
class row_sink;
class run_kind;

// Scores the rows on `threads` threads (the calling one included), turns
// each into its edge lines through `sink` and hands those to `out` in row
// order; `kind` says how many pairs a row holds; with `out` null (no edge list) the rows still leave the workers in
// that order, at most a window of them scored ahead. `pairs_done` counts the
// pairs scored. Once `stop` is set (from any thread) no worker takes another
// row, and those scoring one finish it. Returns false once a write has
// failed; the workers then stop.
bool score_rows(const pair_plan& plan, const run_kind& kind, const row_range& rows, int32_t threads, row_sink& sink,
                edge_output* out, std::atomic<uint64_t>& pairs_done, const std::atomic<bool>& stop);

}  // namespace kestravin
