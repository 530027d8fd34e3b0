// The group figure sweep (sweep.h) on AVX-512: sixteen 32-bit lanes a
// vector, one, two or four vectors a cell, so up to 64 pairs a group. Built
// with the avx512bw row's flags of dispatch/isa.def and only called on a CPU
// that has them.
#include <immintrin.h>

#include "compare/figures/sweep.h"

namespace kestravin {

namespace {

struct avx512_ops {
  using vec = __m512i;
  static constexpr int lanes = 16;
  // Every lane: the masked forms, because the plain ones trip GCC 12's
  // uninitialised-value warning (kernels/avx512.cpp met it too).
  static constexpr __mmask16 all = 0xFFFF;
  static vec set1(int32_t x) { return _mm512_set1_epi32(x); }
  static vec load(const int32_t* p) { return _mm512_loadu_si512(p); }
  static vec add(vec a, vec b) { return _mm512_add_epi32(a, b); }
  static vec sub(vec a, vec b) { return _mm512_sub_epi32(a, b); }
  static vec max(vec a, vec b) { return _mm512_maskz_max_epi32(all, a, b); }
  static vec min(vec a, vec b) { return _mm512_maskz_min_epi32(all, a, b); }
  static vec abs(vec a) { return _mm512_maskz_abs_epi32(all, a); }
  static vec times(vec a, int32_t c) {
    if (c == 2) return _mm512_maskz_slli_epi32(all, a, 1);
    if (c == -2) return _mm512_sub_epi32(_mm512_setzero_si512(), _mm512_maskz_slli_epi32(all, a, 1));
    return _mm512_mullo_epi32(a, _mm512_set1_epi32(c));
  }
  static vec shift_left(vec a, int bits) { return _mm512_maskz_sll_epi32(all, a, _mm_cvtsi32_si128(bits)); }
  // Does some lane have v >= threshold and b >= 0?
  static bool any_reaches(vec v, vec threshold, vec b) {
    return _mm512_mask_cmpge_epi32_mask(_mm512_cmpge_epi32_mask(v, threshold), b, _mm512_setzero_si512()) != 0;
  }
  // table[codes[l] & 7] for the vector's lanes: the eight entries in the low
  // half of a vector (the high half zero), which indices of at most 7 never
  // leave.
  static vec lookup(const int32_t* table, const uint8_t* codes) {
    const vec y = _mm512_maskz_cvtepu8_epi32(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes)));
    const vec t = _mm512_maskz_loadu_epi32(0x00FF, table);
    return _mm512_maskz_permutexvar_epi32(all, _mm512_and_si512(y, _mm512_set1_epi32(7)), t);
  }
};

}  // namespace
}  // namespace kestravin

KESTRAVIN_FIGURE_ENTRY_POINT(avx512, kestravin::avx512_ops)
