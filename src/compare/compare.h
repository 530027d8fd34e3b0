// Sequence comparison as a caller sees it: the fixed scoring scheme, the
// global alignment score of two sequences and the reverse complement. The
// batched engine that the run uses sits behind engine/engine.h.
#pragma once

#include <cstdint>
#include <string>

// Base-pair scores, row = base of the first sequence, column = base of the
// second, codes A=0 C=1 G=2 T=3. Symmetric.
extern const int32_t score_matrix[16];
// Added once for every base set against a gap; no opening cost.
extern const int32_t gap_score;

// Best global alignment score (linear gaps, end gaps charged) of two
// sequences. Bytes a, c, g, t score as A, C, G, T; any other byte scores -1
// against every byte. Memory is linear in the shorter length.
int32_t distance_calculate(std::string first, std::string second);

// Reverse complement; every byte that is not one of ACGTacgt becomes N.
std::string efIR(std::string sequence);
