// The portable scalar kernels' entry points (scalar.cpp), which the
// registry offers on every CPU.
#pragma once

#include <cstdint>

#include "compare/kernels/abi.h"

namespace kestravin::kernels {

void scalar_batch(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out);
int32_t scalar_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff, bool band,
                    end_rule ends);

}  // namespace kestravin::kernels
