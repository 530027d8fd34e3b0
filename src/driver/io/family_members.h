// Families as a TE library starts from them: each family's representative
// (--representatives) and its members turned to the representative's
// strand (--family-fasta). Both need more of the edges than the families'
// union-find keeps: every edge's score for the representatives' sums, and
// the maximum spanning tree that orients the members, whose edges are not
// known until the last row. So when these files are asked for, the run
// keeps its edges, 12 bytes each, and lays the families out once it ends.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "compare/edge.h"

namespace kestravin {

// One edge as kept: j's top bit is the strand (set: DiffStrand).
struct kept_edge {
  int32_t i;
  uint32_t j_strand;
  int32_t score;
  int32_t j() const { return static_cast<int32_t>(j_strand & 0x7fffffffu); }
  bool diff() const { return (j_strand >> 31) != 0; }
};

// The edges of a run, gathered row by row from any number of threads.
class kept_edges {
 public:
  void add(int32_t i, const std::vector<edge>& row);
  // Once every row is in.
  std::vector<kept_edge>& all() { return edges_; }

 private:
  std::mutex mutex_;
  std::vector<kept_edge> edges_;
};

// The families laid out: numbered as --families numbers them, each with
// its representative and its members in the order the family FASTA writes
// them.
struct family_layout {
  std::vector<int32_t> family;          // node -> family
  std::vector<int32_t> size;            // family -> members
  std::vector<int32_t> representative;  // family -> node
  std::vector<int32_t> members;         // every node, family by family, the representative first, then by index
  std::vector<uint8_t> flipped;         // node -> 1 when its strand is opposite its representative's
  std::vector<int32_t> conflicts;       // family -> members one of whose edges says the other strand
};

// The layout of `nodes` nodes, node k of length offsets[k + 1] - offsets[k]
// (a tie of the representatives), from their edges, which it sorts.
//  - representative: the member with the greatest sum of its edges' scores,
//    ties to the longer, then to the lower index;
//  - strand: the maximum spanning tree of the family's edges (higher score
//    first, ties by the lower i, then the lower j: a total order, so the tree
//    is unique) read from the representative, each DiffStrand edge on the
//    path flipping it;
//  - conflicts: a member is counted when one of its edges is not the strand
//    between its two ends' strands (an odd cycle of DiffStrand edges passes
//    through it), the tree deciding its strand all the same.
family_layout lay_out(int32_t nodes, const std::vector<int64_t>& offsets, std::vector<kept_edge>& edges);

// The reverse complement of bytes as read: A-T and C-G swap in either
// case, the IUPAC codes R-Y, K-M, B-V and D-H swap, and every other byte
// (N, S, W, U, blanks) stays, so that what scores as unknown still does.
void reverse_complement_bytes(const char* from, size_t size, std::string& to);

}  // namespace kestravin
