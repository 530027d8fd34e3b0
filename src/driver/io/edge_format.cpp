#include "driver/io/edge_format.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "compare/figures/figures.h"
#include "driver/io/edge_filter.h"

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

// The rows of a low cut-off are most of a run's output: their lines are
// written into a string sized once for the widest line of the row, each
// number's digits two at a time from the back once its length is known.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr uint32_t powers_of_ten[] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};

// Decimal digits of v (0 has one): from its bit length (log10(2) is about
// 1233/4096), then one comparison.
inline unsigned digits_of(uint32_t v) {
  const unsigned guess = (static_cast<unsigned>(32 - __builtin_clz(v | 1)) * 1233) >> 12;
  return guess + 1 - ((v | 1) < powers_of_ten[guess]);
}

// Writes v's digits so that they end just before `end`.
inline void put_digits(char* end, uint32_t v) {
  while (v >= 100) {
    const uint32_t pair = v % 100;
    v /= 100;
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * pair, 2);
  }
  if (v >= 10) {
    std::memcpy(end - 2, digit_pairs + 2 * v, 2);
  } else {
    end[-1] = static_cast<char>('0' + v);
  }
}

inline uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }
inline unsigned chars_of(int32_t v) { return digits_of(magnitude(v)) + (v < 0); }

inline char* put_number(char* p, int32_t v) {
  const unsigned chars = chars_of(v);
  if (v < 0) *p = '-';
  put_digits(p + chars, magnitude(v));
  return p + chars;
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
  // i's digits and the tab after them, copied as one fixed-size piece: the
  // string has room for the bytes of it that run past the line's end.
  char head[16] = {};
  const size_t head_chars = static_cast<size_t>(put_number(head, i) - head) + 1;
  head[head_chars - 1] = '\t';
  int32_t widest_j = 0, lowest = 0, highest = 0;
  for (const auto& e : edges) {
    widest_j = std::max(widest_j, e.j);
    lowest = std::min(lowest, e.score);
    highest = std::max(highest, e.score);
  }
  const size_t line_chars =
      head_chars + chars_of(widest_j) + 1 + std::max(chars_of(lowest), chars_of(highest)) + 1 + label_chars;
  const size_t at = out.size();
  out.resize(at + edges.size() * line_chars + sizeof head);
  char* p = &out[at];
  for (const auto& e : edges) {
    std::memcpy(p, head, sizeof head);
    p = put_number(p + head_chars, e.j);
    *p++ = '\t';
    p = put_number(p, e.score);
    *p++ = '\t';
    std::memcpy(p, e.same_strand ? "SameStrand\n" : "DiffStrand\n", label_chars);
    p += label_chars;
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

char* put_figures(char* p, const alignment_figures& f) {
  const int64_t columns = f.columns(), aligned = f.aligned();
  for (const int64_t v : {columns, int64_t{f.matches}, f.transitions(), f.others(), int64_t{f.gaps}}) {
    *p++ = '\t';
    p = std::to_chars(p, p + 20, v).ptr;
  }
  *p++ = '\t';
  p = put_fraction(p, f.matches, columns);
  *p++ = '\t';
  return put_fraction(p, aligned, f.coverage_of());
}

void format_row(std::string& out, int32_t i, const std::vector<edge>& edges, const alignment_figures* figures) {
  if (edges.empty()) return;
  char head[16] = {};
  const size_t head_chars = static_cast<size_t>(put_number(head, i) - head) + 1;
  head[head_chars - 1] = '\t';
  const size_t line_chars = head_chars + 2 * (number_chars + 1) + label_chars + figure_chars;
  const size_t at = out.size();
  out.resize(at + edges.size() * line_chars + sizeof head);
  char* p = &out[at];
  for (size_t k = 0; k < edges.size(); ++k) {
    const edge& e = edges[k];
    std::memcpy(p, head, sizeof head);
    p = put_number(p + head_chars, e.j);
    *p++ = '\t';
    p = put_number(p, e.score);
    *p++ = '\t';
    std::memcpy(p, e.same_strand ? "SameStrand" : "DiffStrand", label_chars - 1);
    p = put_figures(p + label_chars - 1, figures[k]);
    *p++ = '\n';
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

}  // namespace kestravin
