/*
 * Appends edges as text by growing the caller's string to the most their lines could need, writing
 * through a raw pointer that put_rest advances, and cutting the string back to the bytes used.
 */
#include "edge_format.h"

#include <charconv>
#include <cstring>

namespace kestravin {

namespace {
// The longest text of a 32-bit number ("-2147483648").
constexpr size_t number_chars = 11;
constexpr size_t label_chars = 11;  // "SameStrand\n"

char* put_rest(char* p, const edge& e) {
  p = std::to_chars(p, p + number_chars, e.j).ptr;
  *p++ = '\t';
  p = std::to_chars(p, p + number_chars, e.score).ptr;
  *p++ = '\t';
  std::memcpy(p, e.same_strand ? "SameStrand\n" : "DiffStrand\n", label_chars);
  return p + label_chars;
}
}  // namespace

void format_edge(std::string& out, int32_t i, const edge& e) {
  const size_t at = out.size();
  out.resize(at + 3 * number_chars + 3 + label_chars);
  char* p = &out[at];
  p = std::to_chars(p, p + number_chars, i).ptr;
  *p++ = '\t';
  p = put_rest(p, e);
  out.resize(static_cast<size_t>(p - out.data()));
}

void format_row(std::string& out, int32_t i, const std::vector<edge>& edges) {
  if (edges.empty()) return;
  char head[number_chars + 1];
  char* h = std::to_chars(head, head + number_chars, i).ptr;
  *h++ = '\t';
  const size_t head_chars = static_cast<size_t>(h - head);
  const size_t at = out.size();
  // With i = 7 the head is 2 bytes, so each line is allotted 2 + 22 + 2 + 11 = 37; put_rest checks
  // no bounds, so this has to stay the widest case.
  out.resize(at + edges.size() * (head_chars + 2 * number_chars + 2 + label_chars));
  char* p = &out[at];
  for (const auto& e : edges) {
    std::memcpy(p, head, head_chars);
    p = put_rest(p + head_chars, e);
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

}  // namespace kestravin
