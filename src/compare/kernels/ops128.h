// 16 lanes of 8 bits in SSE4.1 operations: the SSE4.1 kernels, and the
// narrow pair kernel of the wider files (a short sequence against a long one
// is bound by the latency of each step, which the narrow shift has least
// of). Included only by files built with SSE4.1 or more.
#pragma once

#include <immintrin.h>

#include "compare/kernels/template.h"

namespace kestravin::kernels {
namespace {

struct sse41_ops : shuffle_pair_codes {
  using narrow = sse41_ops;
  using half = sse41_ops;  // nothing narrower
  using V = __m128i;
  static constexpr int32_t W = 16;
  static constexpr int R = 4;
  // Hides a value from the optimiser, which otherwise rewrites the next row's
  // z - u as a longer chain through the previous row's values.
  static V opaque(V x) {
    asm("" : "+x"(x));
    return x;
  }
  static constexpr size_t profile_bytes = size_t{256} << 10;
  static V zero() { return _mm_setzero_si128(); }
  static V set1(uint8_t x) { return _mm_set1_epi8(static_cast<char>(x)); }
  static V table(const uint8_t* t) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t)); }
  static V load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
  static V loadu(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void store(void* p, V v) { _mm_store_si128(static_cast<__m128i*>(p), v); }
  static V lookup(V t, V i) { return _mm_shuffle_epi8(t, i); }
  static V max(V a, V b) { return _mm_max_epu8(a, b); }
  static V sub(V a, V b) { return _mm_sub_epi8(a, b); }
  static V add(V a, V b) { return _mm_add_epi8(a, b); }
  static V bit_and(V a, V b) { return _mm_and_si128(a, b); }
  // Lane k gets lane k-1 of x, lane 0 the top lane of prev.
  static V shift_in(V x, V prev) { return _mm_alignr_epi8(x, prev, 15); }
  static V keep_nonzero(V c, V x) { return _mm_andnot_si128(_mm_cmpeq_epi8(c, zero()), x); }
  static V dec_sat(V c) { return _mm_subs_epu8(c, set1(1)); }
  static V pair_s4(V a, V b) { return lookup(table(s4_by_xor), _mm_xor_si128(a, b)); }
};

}  // namespace
}  // namespace kestravin::kernels
