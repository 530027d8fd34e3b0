// The figures of an edge found the long way: the whole score table, every
// optimal alignment walked out of it one by one, and the rule applied to the
// list (most matches, then fewest gap columns). Written from the scoring
// rules alone, without the library, for small pairs.
#pragma once

#include <cstdint>
#include <string>

namespace reference {

// One alignment, its columns counted by kind.
struct counted_alignment {
  int64_t score = 0;
  int64_t matches = 0;      // the same base of ACGT on both sides (either case)
  int64_t transitions = 0;  // pair columns scoring +1
  int64_t others = 0;       // pair columns scoring -1
  int64_t gaps = 0;         // a base against a gap
  std::string top, bottom;  // the alignment written out, '-' for a gap
  int64_t aligned() const { return matches + transitions + others; }
  int64_t columns() const { return aligned() + gaps; }
};

struct optimal_alignments {
  int64_t paths = 0;            // optimal alignments in all
  int64_t matches_differ = 0;   // ... with fewer matches than the chosen one
  int64_t gaps_differ = 0;      // ... as many matches, more gap columns
  counted_alignment chosen;     // the first one the rule keeps
};

// Every optimal alignment of a and b; false when there are more than
// max_paths of them (the pair is too big for this).
bool optimal_figures(const std::string& a, const std::string& b, optimal_alignments& out,
                     int64_t max_paths = int64_t{1} << 20);

// The reverse complement: ACGT and acgt complemented (case kept), every
// other byte N.
std::string reverse_complement(const std::string& s);

}  // namespace reference
