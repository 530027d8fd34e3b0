#include "driver/run/parts.h"

namespace kestravin {

row_range part_rows(int32_t n, int32_t k, int32_t parts) {
  // Pairs in rows before r: r(n-1) - r(r-1)/2; the slice starts at the first
  // row at or past its share of the pairs.
  auto before = [n](int64_t r) { return r * (n - 1) - r * (r - 1) / 2; };
  const int64_t total = n > 1 ? before(n) : 0;
  auto start_of = [&](int64_t part) -> int32_t {  // part in [0, parts]
    if (part <= 0) return 0;
    if (part >= parts) return n;
    const __int128 target = static_cast<__int128>(total) * part;  // compare before(r)*parts
    int64_t lo = 0, hi = n;
    while (lo < hi) {
      const int64_t mid = (lo + hi) / 2;
      if (static_cast<__int128>(before(mid)) * parts >= target) hi = mid; else lo = mid + 1;
    }
    return static_cast<int32_t>(lo);
  };
  return {n, start_of(k - 1), start_of(k)};
}

}  // namespace kestravin
