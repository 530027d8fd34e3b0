// AVX2 kernels: 32 lanes of 8 bits.
#include "compare/kernels/ops256.h"

KESTRAVIN_KERNEL_ENTRY_POINTS(avx2, kestravin::kernels::avx2_ops)
