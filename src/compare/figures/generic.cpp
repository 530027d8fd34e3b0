// The group figure sweep (sweep.h) on portable vectors of four 32-bit
// lanes (GCC and Clang vector extensions), for the instruction sets without
// a figure file of their own: the compiler picks the instructions of the
// baseline (SSE2 on x86-64, NEON on AArch64).
#include <cstring>

#include "compare/figures/sweep.h"

namespace kestravin {
namespace {

struct portable_ops {
  typedef int32_t vec __attribute__((vector_size(16)));
  static constexpr int lanes = 4;
  static vec set1(int32_t x) { return vec{x, x, x, x}; }
  static vec load(const int32_t* p) {
    vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static vec add(vec a, vec b) { return a + b; }
  static vec sub(vec a, vec b) { return a - b; }
  static vec max(vec a, vec b) {
    const vec m = a > b;
    return (a & m) | (b & ~m);
  }
  static vec min(vec a, vec b) {
    const vec m = a < b;
    return (a & m) | (b & ~m);
  }
  static vec abs(vec a) {
    const vec m = a < 0;
    return (a ^ m) - m;
  }
  static vec times(vec a, int32_t c) { return a * c; }
  static vec shift_left(vec a, int bits) { return a << bits; }
  static bool any_reaches(vec v, vec threshold, vec b) {
    for (int l = 0; l < lanes; ++l)
      if (v[l] >= threshold[l] && b[l] >= 0) return true;
    return false;
  }
  static vec lookup(const int32_t* table, const uint8_t* codes) {
    return vec{table[codes[0] & 7], table[codes[1] & 7], table[codes[2] & 7], table[codes[3] & 7]};
  }
};

}  // namespace
}  // namespace kestravin

KESTRAVIN_FIGURE_ENTRY_POINT(generic, kestravin::portable_ops)
