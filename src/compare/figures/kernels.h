// The entry point of every figure file: figures/<file>.cpp for a row of
// kernels/isa.def, built with that row's flags, where the file exists. Only
// the registry refers to them by name.
#pragma once

#include "compare/figures/lanes.h"

namespace kestravin::figures {

#define KESTRAVIN_ISA(name, file, arch, lanes, flags) figure_kernels file##_figures();
#include "compare/kernels/isa.def"
#undef KESTRAVIN_ISA

}  // namespace kestravin::figures
