// The group figure sweep (sweep.h) on AVX2: eight 32-bit lanes a vector,
// one, two or four vectors a cell. Built with the avx2 row's flags of
// dispatch/isa.def and only called on a CPU that has them.
#include <immintrin.h>

#include "compare/figures/sweep.h"

namespace kestravin {

namespace {

struct avx2_ops {
  using vec = __m256i;
  static constexpr int lanes = 8;
  static vec set1(int32_t x) { return _mm256_set1_epi32(x); }
  static vec load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
  static vec sub(vec a, vec b) { return _mm256_sub_epi32(a, b); }
  static vec max(vec a, vec b) { return _mm256_max_epi32(a, b); }
  static vec min(vec a, vec b) { return _mm256_min_epi32(a, b); }
  static vec abs(vec a) { return _mm256_abs_epi32(a); }
  static vec times(vec a, int32_t c) {
    if (c == 2) return _mm256_slli_epi32(a, 1);
    if (c == -2) return _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_slli_epi32(a, 1));
    return _mm256_mullo_epi32(a, _mm256_set1_epi32(c));
  }
  static vec shift_left(vec a, int bits) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(bits)); }
  // Does some lane have v >= threshold and b >= 0?
  static bool any_reaches(vec v, vec threshold, vec b) {
    const vec fails = _mm256_or_si256(_mm256_cmpgt_epi32(threshold, v), _mm256_cmpgt_epi32(_mm256_setzero_si256(), b));
    return _mm256_movemask_epi8(fails) != -1;
  }
  // table[codes[l] & 7] for the vector's lanes.
  static vec lookup(const int32_t* table, const uint8_t* codes) {
    const vec y = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes)));
    return _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(table)),
                                       _mm256_and_si256(y, _mm256_set1_epi32(7)));
  }
};

}  // namespace
}  // namespace kestravin

KESTRAVIN_FIGURE_ENTRY_POINT(avx2, kestravin::avx2_ops)
