// What a kernel takes and returns. This header is included by files built
// with their own instruction-set flags, so it holds plain data and functions
// with internal linkage only: an inline function with external linkage shared
// with them could be kept by the linker in its AVX-512 copy and run on a CPU
// without it.
#pragma once

#include <climits>
#include <cstdint>

#include "compare/codes.h"

namespace kestravin {

// Which alignment a score is the best of. `global`: every base of both
// sequences takes part, end gaps cost as inner ones do. `free` (an overlap):
// the bases before the first and after the last aligned pair, of either
// sequence at either end, cost nothing; the alignment starts on the grid's
// first row or column and ends on its last row or column.
enum class end_rule : uint8_t { global, free };

// The cut-off that prunes nothing: a kernel handed it scores every lane
// exactly, sweeps every cell (no band) and never abandons a batch.
constexpr int32_t no_cutoff = INT32_MIN;

// Targets laid out position-major for a kernel of `width` lanes: position p
// of lane l is codes[p * width + l]. Positions past a lane's length hold
// no_code and never influence that lane's score. Lanes >= used have length 0.
struct batch {
  int32_t width = 0;
  int32_t used = 0;
  const uint8_t* codes = nullptr;
  const int32_t* lengths = nullptr;
  // With a cut-off, leave out the cells that no path reaching it can cross
  // (batch_sweep.h). Off only to measure it and to test both ways; the pair
  // kernel takes the same switch.
  bool band = true;
  // What a half-width batch costs against this one, in percent, as measured
  // on this host (calibrate.cpp); 0: the kernel's own estimate. It holds for
  // this width only, so the halves of a split batch go back to 0.
  int32_t half_cost = 0;
  // The alignment every lane is scored by.
  end_rule ends = end_rule::global;
  // Null, or lane l's own cut-off for each used lane, none below the one the
  // kernel is handed: lane l then gets the contract below with cutoffs[l]
  // (INT32_MAX: the lane is not wanted, and reports some value below it).
  const int32_t* cutoffs = nullptr;
};

// A batch kernel scores `query` (codes, length m) against every used lane of
// `b`. For each lane l < b.used: when the exact score s (distance_calculate
// of the query and the lane's target, or with b.ends free their overlap
// score, plain_overlap_score) is >= cutoff, out[l] == s; otherwise
// out[l] is some value < cutoff. With cutoff == no_cutoff every lane is exact
// (and b.cutoffs is not read); with b.cutoffs, lane l's cut-off is its own.
using batch_kernel = void (*)(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out);

// One pair of code strings, on the same contract: the exact score when it is
// >= cutoff, otherwise some value < cutoff; exact with cutoff == no_cutoff.
// `band` and `ends` are batch::band and batch::ends for the pair.
using pair_kernel = int32_t (*)(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff, bool band,
                                end_rule ends);

namespace kernels {
namespace {

// Best conceivable global score of lengths a and b: min(a, b) pairs at the
// best pair score and |a - b| bases against gaps. It satisfies the grid
// recurrence with every pair at the best score, so it is never less than a
// step's best score plus what remains after the step: both the engine's pair
// bound and the kernels' early abandon rest on that.
constexpr int64_t best_possible(int64_t a, int64_t b) {
  return best_pair_score * (a < b ? a : b) + gap * (a > b ? a - b : b - a);
}

// Best conceivable overlap score of lengths a and b: min(a, b) pairs at the
// best pair score, every other base an end gap. A path from cell (i, j) on
// to the last row or column has at most min(m - i, n - j) pairs and never
// scores more than that many best pairs (gaps only lose), so this, too, is
// never less than a step's best score plus what remains after it.
constexpr int64_t best_overlap(int64_t a, int64_t b) { return best_pair_score * (a < b ? a : b); }

constexpr int64_t best_possible(int64_t a, int64_t b, end_rule ends) {
  return ends == end_rule::free ? best_overlap(a, b) : best_possible(a, b);
}

// Does a cut-off rule anything out?
constexpr bool prunes(int32_t cutoff) { return cutoff != no_cutoff; }

// Can a pair of lengths a and b reach the cut-off? Always with no_cutoff.
constexpr bool can_reach(int64_t a, int64_t b, int32_t cutoff) {
  return !prunes(cutoff) || best_possible(a, b) >= cutoff;
}
constexpr bool can_reach(int64_t a, int64_t b, int32_t cutoff, end_rule ends) {
  return !prunes(cutoff) || best_possible(a, b, ends) >= cutoff;
}

}  // namespace
}  // namespace kernels
}  // namespace kestravin
