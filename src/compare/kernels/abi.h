// What a kernel takes and returns. This header is included by files built
// with their own instruction-set flags, so it holds plain data and functions
// with internal linkage only: an inline function with external linkage shared
// with them could be kept by the linker in its AVX-512 copy and run on a CPU
// without it.
#pragma once

#include <cstdint>

namespace kestravin {

// The code of every byte that is not one of ACGTacgt. It scores -1 against
// every code, itself included.
constexpr uint8_t no_code = 4;

// Targets laid out position-major for a kernel of `width` lanes: position p
// of lane l is codes[p * width + l]. Positions past a lane's length hold
// no_code and never influence that lane's score. Lanes >= used have length 0.
struct batch {
  int32_t width = 0;
  int32_t used = 0;
  const uint8_t* codes = nullptr;
  const int32_t* lengths = nullptr;
  // With a cut-off, leave out the cells that no path reaching it can cross
  // (template.h). Off only to measure it and to test both ways.
  bool band = true;
};

// A batch kernel scores `query` (codes, length m) against every used lane of
// `b`. For each lane l < b.used: when the exact score s (distance_calculate
// of the query and the lane's target) is >= cutoff, out[l] == s; otherwise
// out[l] is some value < cutoff. With cutoff == INT32_MIN every lane is exact.
using batch_kernel = void (*)(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out);

// One pair of code strings, on the same contract: the exact score when it is
// >= cutoff, otherwise some value < cutoff; exact with cutoff == INT32_MIN.
using pair_kernel = int32_t (*)(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff);

namespace kernels {
namespace {

// Best conceivable global score of lengths a and b: min(a, b) pairs at +2 and
// |a - b| bases against gaps at -2. It satisfies the grid recurrence with
// every pair at +2, so it is never less than a step's best score plus what
// remains after the step: both the engine's pair bound and the kernels'
// early abandon rest on that.
constexpr int64_t best_possible(int64_t a, int64_t b) {
  return 2 * (a < b ? a : b) - 2 * (a > b ? a - b : b - a);
}

}  // namespace
}  // namespace kernels
}  // namespace kestravin
