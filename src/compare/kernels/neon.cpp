// NEON kernels (aarch64): 16 lanes of 8 bits.
#include "compare/kernels/ops_neon.h"

KESTRAVIN_KERNEL_ENTRY_POINTS(neon, kestravin::kernels::neon_ops)
