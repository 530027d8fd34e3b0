// AVX-512BW kernels: 64 lanes of 8 bits.
#include <immintrin.h>

#include "compare/kernels/ops256.h"  // with ops128.h and template.h

namespace kestravin::kernels {
namespace {

struct avx512_ops : shuffle_pair_codes {
  using narrow = sse41_ops;  // for a short side of at most 32 bases (pair_impl)
  using half = avx2_ops;     // for a batch whose live lanes leave half the vector idle (batch_lanes)
  // What a 256-bit operation costs against a 512-bit one, in percent. Cores
  // that split 512-bit operations in two make it 50, cores with fewer 512-bit
  // ports about 67, full-width cores 100; 67 splits a batch only where its
  // shorter half is at most half as long as the longer.
  static constexpr int half_cost = 67;
  using V = __m512i;
  static constexpr int32_t W = 64;
  static constexpr int R = 8;  // 32 registers hold 8 rows' v and score tables
  // Hides a value from the optimiser, which otherwise rewrites the next row's
  // z - u as a longer chain through the previous row's values.
  static V opaque(V x) {
    asm("" : "+v"(x));
    return x;
  }
  static constexpr size_t profile_bytes = size_t{256} << 10;
  static V zero() { return _mm512_setzero_si512(); }
  static V set1(uint8_t x) { return _mm512_set1_epi8(static_cast<char>(x)); }
  // The 16 bytes in every 128-bit lane: one broadcast load, which the
  // compiler hoists out of a loop that looks a table up per vector. (Built
  // from bytes on the stack, it cost every vector of the pair kernels 64
  // byte stores and a 64-byte load that no store could forward.) maskz: the
  // plain broadcast trips GCC 12's uninitialised-value warning.
  static V table(const uint8_t* t) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
  }
  static V load(const void* p) { return _mm512_load_si512(p); }
  static V loadu(const void* p) { return _mm512_loadu_si512(p); }
  static void store(void* p, V v) { _mm512_store_si512(p, v); }
  static V lookup(V t, V i) { return _mm512_shuffle_epi8(t, i); }
  static V max(V a, V b) { return _mm512_max_epu8(a, b); }
  static V sub(V a, V b) { return _mm512_sub_epi8(a, b); }
  static V add(V a, V b) { return _mm512_add_epi8(a, b); }
  static V bit_and(V a, V b) { return _mm512_and_si512(a, b); }
  // Lane k gets lane k-1 of x, lane 0 the top lane of prev.
  static V shift_in(V x, V prev) {
    return _mm512_alignr_epi8(x, _mm512_maskz_alignr_epi64(0xFF, x, prev, 6), 15);
  }
  static V keep_nonzero(V c, V x) { return _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(c, c), x); }
  static V dec_sat(V c) { return _mm512_subs_epu8(c, set1(1)); }
  static V pair_s4(V a, V b) { return lookup(table(s4_by_xor), _mm512_xor_si512(a, b)); }
};

}  // namespace
}  // namespace kestravin::kernels

KESTRAVIN_KERNEL_ENTRY_POINTS(avx512, kestravin::kernels::avx512_ops)
