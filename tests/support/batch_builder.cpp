/*
 * Interleaves a run of targets into the layout a kernel reads, with their lengths alongside, one
 * batch per call.
 */
#include "batch_builder.h"

#include <algorithm>

namespace testing_support {

laid_out lay_out(const std::vector<std::vector<uint8_t>>& targets, size_t first, int32_t width, size_t shift) {
  laid_out r;
  const size_t used = std::min<size_t>(static_cast<size_t>(width), targets.size() - first);
  size_t longest = 0;
  for (size_t l = 0; l < used; ++l) longest = std::max(longest, targets[first + l].size());
  const size_t cells = longest * static_cast<size_t>(width);
  r.codes.assign(shift + cells, kestravin::no_code);
  uint8_t* codes = r.codes.data() + shift;
  r.lengths.assign(static_cast<size_t>(width), 0);
  for (size_t l = 0; l < used; ++l) {
    const auto& t = targets[first + l];
    for (size_t p = 0; p < t.size(); ++p) codes[p * static_cast<size_t>(width) + l] = t[p];
    r.lengths[l] = static_cast<int32_t>(t.size());
  }
  // The batch points into r's own vectors, so its codes and lengths last only as long as the
  // returned object's buffers. With no cells the codes pointer is null.
  r.b = {width, static_cast<int32_t>(used), cells ? codes : nullptr, r.lengths.data()};
  return r;
}

}  // namespace testing_support
