// 32 lanes of 8 bits in AVX2 operations: the AVX2 kernels, and the half-width
// batch kernel of the AVX-512 file. Included only by files built with AVX2 or
// more.
#pragma once

#include <immintrin.h>

#include "compare/kernels/ops128.h"
#include "compare/kernels/template.h"

namespace kestravin::kernels {
namespace {

struct avx2_ops : shuffle_pair_codes {
  using narrow = sse41_ops;  // for a short side of at most 32 bases (pair_impl)
  using half = sse41_ops;    // for a batch whose live lanes fit in 16 (batch_lanes)
  // What a 128-bit operation costs against a 256-bit one, in percent: the
  // same on the x86 cores we know, so a batch goes narrow only where it loses
  // nothing by it (its live lanes fit in one half).
  static constexpr int half_cost = 100;
  using V = __m256i;
  static constexpr int32_t W = 32;
  static constexpr int R = 4;  // 16 registers: 4 rows' v and tables, and temporaries
  // Hides a value from the optimiser, which otherwise rewrites the next row's
  // z - u as a longer chain through the previous row's values.
  static V opaque(V x) {
    asm("" : "+x"(x));
    return x;
  }
  static constexpr size_t profile_bytes = size_t{256} << 10;
  static V zero() { return _mm256_setzero_si256(); }
  static V set1(uint8_t x) { return _mm256_set1_epi8(static_cast<char>(x)); }
  static V table(const uint8_t* t) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
  }
  static V load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
  static V loadu(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static void store(void* p, V v) { _mm256_store_si256(static_cast<__m256i*>(p), v); }
  static V lookup(V t, V i) { return _mm256_shuffle_epi8(t, i); }
  static V max(V a, V b) { return _mm256_max_epu8(a, b); }
  static V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
  static V add(V a, V b) { return _mm256_add_epi8(a, b); }
  static V bit_and(V a, V b) { return _mm256_and_si256(a, b); }
  // Lane k gets lane k-1 of x, lane 0 the top lane of prev.
  static V shift_in(V x, V prev) {
    return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(x, prev, 0x03), 15);
  }
  static V keep_nonzero(V c, V x) { return _mm256_andnot_si256(_mm256_cmpeq_epi8(c, zero()), x); }
  static V dec_sat(V c) { return _mm256_subs_epu8(c, set1(1)); }
  static V pair_s4(V a, V b) { return lookup(table(s4_by_xor), _mm256_xor_si256(a, b)); }
};

}  // namespace
}  // namespace kestravin::kernels
