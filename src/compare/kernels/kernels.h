// The entry points of every kernel file. Each file is compiled with its own
// target flags (kernels/isa.def); only the registry refers to them by name.
#pragma once

#include <cstdint>

#include "compare/kernels/abi.h"

namespace kestravin::kernels {

void scalar_batch(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out);
int32_t scalar_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff, bool band,
                    end_rule ends);

#define KESTRAVIN_ISA(name, file, arch, lanes, flags)                                            \
  void file##_batch(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out);  \
  int32_t file##_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff, bool band,     \
                      end_rule ends);
#include "compare/kernels/isa.def"
#undef KESTRAVIN_ISA

}  // namespace kestravin::kernels
