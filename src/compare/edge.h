// One edge of a row: what the engine finds, the figures pass measures and
// the driver writes.
#pragma once

#include <climits>
#include <cstdint>

namespace kestravin {

// Which strand a pair's edge stands on when both reach the cut-off (and
// pass the filters): the same strand, the opposite one only where the same
// misses (`first`); or the strand with the higher score, a tie going to
// the same strand (`best`).
enum class strand_rule : uint8_t { first, best };

// edge::other when there is no second strand to fall back on.
constexpr int32_t no_other = INT32_MIN;

// Row i's pair with j (a later line of the list, or a record of the
// library) reached the cut-off with `score`, on the strand it names.
struct edge {
  int32_t j;
  int32_t score;
  bool same_strand;
  // In a filtered run, the other strand's exact score when it too reached
  // the pair's cut-off: the strand the edge falls back to when its own
  // alignment fails a filter. no_other otherwise.
  int32_t other = no_other;
};

}  // namespace kestravin
