// The edge figures on the kernel target's inputs (kernel_fuzz.cpp says how
// they read): for every target, on both strands, every form of the figure
// pass and every variant of the row pass this CPU runs against the plain
// sweep, whose score is held against the plain alignment written out
// there. Its own target, so that the kernels' fuzzing keeps its pace.
#define KESTRAVIN_FUZZ_FIGURES
#include "kernel_fuzz.cpp"
