// SSE4.1 kernels: 16 lanes of 8 bits.
#include <immintrin.h>

#include "kernel_impl.h"

namespace kestravin::kernels {
namespace {

struct sse41_ops {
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
  static V band(V a, V b) { return _mm_and_si128(a, b); }
  // Lane k gets lane k-1 of x, lane 0 the top lane of prev.
  static V shift_in(V x, V prev) { return _mm_alignr_epi8(x, prev, 15); }
  static V keep_nonzero(V c, V x) { return _mm_andnot_si128(_mm_cmpeq_epi8(c, zero()), x); }
  static V dec_sat(V c) { return _mm_subs_epu8(c, set1(1)); }
  // a ^ b indexes s + 4 (see the AVX-512 kernel).
  static constexpr uint8_t pair_a[5] = {0, 1, 2, 3, 4};
  static constexpr uint8_t pair_b[5] = {0, 1, 2, 3, 8};
  static V pair_s4(V a, V b) {
    const V t = _mm_setr_epi8(6, 3, 5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3);
    return _mm_shuffle_epi8(t, _mm_xor_si128(a, b));
  }
};

}  // namespace

void sse41_batch(const uint8_t* query, int32_t m, const batch& b, int32_t cutoff, int32_t* out) {
  batch_impl<sse41_ops>(query, m, b, cutoff, out);
}

int32_t sse41_pair(const uint8_t* a, int32_t m, const uint8_t* b, int32_t n) {
  return pair_impl<sse41_ops>(a, m, b, n);
}

}  // namespace kestravin::kernels
