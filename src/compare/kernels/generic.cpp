// Portable vector kernels: 16 lanes of 8 bits in compiler vector extensions.
#include "compare/kernels/ops_generic.h"

KESTRAVIN_KERNEL_ENTRY_POINTS(generic, kestravin::kernels::generic_ops<16>)
