// The entry points of every kernel file and every figure file. Each file is
// compiled with its own target flags (dispatch/isa.def): kernels/<file>.cpp
// for every row, figures/<file>.cpp where that file exists. Only the
// registry refers to them by name.
#pragma once

#include <cstdint>

#include "compare/figures/lanes.h"
#include "compare/kernels/abi.h"
#include "compare/kernels/scalar.h"

namespace kestravin {

namespace kernels {
#define KESTRAVIN_ISA(name, file, arch, lanes, flags)                                            \
  void file##_batch(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out);  \
  int32_t file##_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n, int32_t cutoff, bool band,     \
                      end_rule ends);
#include "compare/dispatch/isa.def"
#undef KESTRAVIN_ISA
}  // namespace kernels

namespace figures {
#define KESTRAVIN_ISA(name, file, arch, lanes, flags) figure_kernels file##_figures();
#include "compare/dispatch/isa.def"
#undef KESTRAVIN_ISA
}  // namespace figures

}  // namespace kestravin
