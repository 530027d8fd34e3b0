#include "edge_format.h"

#include <charconv>
#include <cstring>

namespace kestravin {

void format_edge(std::string& out, int32_t i, const edge& e) {
  // Three 32-bit numbers, three tabs and the label fit in 56 bytes.
  const size_t at = out.size();
  out.resize(at + 56);
  char* const begin = &out[at];
  char* const end = begin + 56;
  char* p = std::to_chars(begin, end, i).ptr;
  *p++ = '\t';
  p = std::to_chars(p, end, e.j).ptr;
  *p++ = '\t';
  p = std::to_chars(p, end, e.score).ptr;
  *p++ = '\t';
  std::memcpy(p, e.same_strand ? "SameStrand\n" : "DiffStrand\n", 11);
  out.resize(static_cast<size_t>(p + 11 - out.data()));
}

}  // namespace kestravin
