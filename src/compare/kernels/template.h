// The vector kernels, written once over a handful of vector operations
// (an ISA's ops) and instantiated by each kernels/<isa>.cpp with its own
// instruction set: the batch sweep (batch_sweep.h) and the pair kernel
// (pair_sweep.h), over what they share (common.h).
#pragma once

#include "compare/kernels/batch_sweep.h"
#include "compare/kernels/pair_sweep.h"

// The two entry points of a kernel file, on its ops.
#define KESTRAVIN_KERNEL_ENTRY_POINTS(file, ops)                                                    \
  namespace kestravin::kernels {                                                                   \
  void file##_batch(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out) { \
    batch_impl<ops>(query, m, b, cutoff, out);                                                     \
  }                                                                                                \
  int32_t file##_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff,    \
                      bool band, end_rule ends) {                                                  \
    return pair_by_rule<ops>(a, m, b, n, cutoff, band, ends);                                      \
  }                                                                                                \
  }
