// Targets laid out by hand as a kernel reads them, apart from the engine's
// own layout code, for kernel tests, fuzzing and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compare/kernels/abi.h"

namespace testing_support {

struct laid_out {
  std::vector<uint8_t> codes;
  std::vector<int32_t> lengths;
  kestravin::batch b;
};

// Targets[first..first + width) position-major for `width` lanes, padded
// with no_code, in a buffer of exactly the laid-out size (so that a read past
// it shows under AddressSanitizer) that starts `shift` bytes into its
// allocation (so that a kernel cannot count on alignment).
laid_out lay_out(const std::vector<std::vector<uint8_t>>& targets, size_t first, int32_t width, size_t shift = 0);

}  // namespace testing_support
