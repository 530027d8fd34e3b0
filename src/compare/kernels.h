// Per-instruction-set kernels. Each lives in its own file, compiled with its
// own target flags; only dispatch.cpp refers to them by name.
#pragma once

#include <cstdint>

#include "compare.h"

namespace kestravin::kernels {

// The plain definition over code strings: one grid row at a time.
int64_t scalar_pair_wide(const uint8_t* a, int64_t m, const uint8_t* b, int64_t n);

void scalar_batch(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out);
int32_t scalar_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n);

#define KESTRAVIN_DECLARE_KERNEL(isa)                                                        \
  void isa##_batch(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff,         \
                   int32_t* out);                                                           \
  int32_t isa##_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n);
#ifdef KESTRAVIN_HAVE_AVX512
KESTRAVIN_DECLARE_KERNEL(avx512)
#endif
#ifdef KESTRAVIN_HAVE_AVX2
KESTRAVIN_DECLARE_KERNEL(avx2)
#endif
#ifdef KESTRAVIN_HAVE_SSE41
KESTRAVIN_DECLARE_KERNEL(sse41)
#endif
#ifdef KESTRAVIN_HAVE_GENERIC
KESTRAVIN_DECLARE_KERNEL(generic)
#endif
#undef KESTRAVIN_DECLARE_KERNEL

}  // namespace kestravin::kernels
