// One edge of a row: what the engine finds, the figures pass measures and
// the driver writes.
#pragma once

#include <cstdint>

namespace kestravin {

// Row i's pair with j (a later line of the list, or a record of the
// library) reached the cut-off with `score`, on the strand it names.
struct edge {
  int32_t j;
  int32_t score;
  bool same_strand;
};

}  // namespace kestravin
