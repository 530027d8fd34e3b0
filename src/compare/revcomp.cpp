/*
 * Builds the reverse complement of a base string in upper case, other characters becoming N.
 */
#include <string>

#include "compare/compare.h"

std::string efIR(std::string sequence) {
  std::string out(sequence.size(), 'N');
  const size_t last = sequence.size();
  for (size_t p = 0; p < last; ++p) {
    char c;
    switch (sequence[p]) {
      case 'a': case 'A': c = 'T'; break;
      case 't': case 'T': c = 'A'; break;
      case 'c': case 'C': c = 'G'; break;
      case 'g': case 'G': c = 'C'; break;
      default: c = 'N';
    }
    // Filled from the back: AACG writes T, T, G, C, which reads CGTT.
    out[last - 1 - p] = c;
  }
  return out;
}
