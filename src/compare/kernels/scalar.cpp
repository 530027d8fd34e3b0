// The portable scalar kernels: the plain definition behind the kernel
// interface, which every vector kernel is tested against, and the fallback
// on CPUs without a vector unit we support.
#include <algorithm>
#include <climits>
#include <vector>

#include "compare/plain.h"
#include "compare/kernels/scalar.h"

namespace kestravin::kernels {

int32_t scalar_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t, bool, end_rule ends) {
  const int64_t s = ends == end_rule::free ? plain_overlap_score(a, m, b, n) : plain_score(a, m, b, n);
  return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

void scalar_batch(const uint8_t* query, int32_t m, const batch& b, int32_t, int32_t* out) {
  std::vector<uint8_t> target;
  for (int32_t l = 0; l < b.used; ++l) {
    const int32_t n = b.lengths[l];
    target.resize(static_cast<size_t>(n));
    for (int32_t p = 0; p < n; ++p) target[p] = b.codes[static_cast<size_t>(p) * b.width + l];
    out[l] = scalar_pair(query, m, target.data(), n, no_cutoff, false, b.ends);
  }
}

}  // namespace kestravin::kernels
