// SSE4.1 kernels: 16 lanes of 8 bits.
#include "compare/kernels/ops128.h"

KESTRAVIN_KERNEL_ENTRY_POINTS(sse41, kestravin::kernels::sse41_ops)
