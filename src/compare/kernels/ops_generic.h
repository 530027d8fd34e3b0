// Portable vector ops: B bytes of 8-bit lanes in compiler vector extensions,
// built with the baseline flags only, so they run on any x86-64 and build for
// other targets. No byte shuffle is assumed, so score vectors come from
// compares and the pair kernel uses codes whose xor orders the scores.
//
// 16 bytes are the generic kernels. 32 and 64 bytes mirror the AVX2 and
// AVX-512 files (lanes, rows a sweep, half width and its cost, narrow pair
// kernel), so that the tests run every path of the wide kernels on any host;
// they are built into the test support library only, never offered to a run.
#pragma once

// Vectors wider than the baseline registers are passed in memory, which GCC
// warns changes the calling convention; every function here has internal
// linkage, so no call crosses a boundary where that could matter.
#if defined(__GNUC__)  // and clang
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "compare/kernels/template.h"

namespace kestravin::kernels {
namespace {

template <int B>
struct generic_ops;

// The vector types by width (a vector_size that depends on a template
// parameter is not something every compiler takes).
typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint8_t u8x32 __attribute__((vector_size(32)));
typedef uint8_t u8x64 __attribute__((vector_size(64)));
typedef uint64_t u64x2 __attribute__((vector_size(16)));
typedef uint64_t u64x4 __attribute__((vector_size(32)));
typedef uint64_t u64x8 __attribute__((vector_size(64)));
template <int B>
struct generic_types {
  using bytes = u8x16;
  using words = u64x2;
};
template <>
struct generic_types<32> {
  using bytes = u8x32;
  using words = u64x4;
};
template <>
struct generic_types<64> {
  using bytes = u8x64;
  using words = u64x8;
};

// What the wider widths take from the file they mirror.
template <int B>
struct generic_shape {
  using half = generic_ops<B>;  // nothing narrower
  static constexpr int R = 4;
};
template <>
struct generic_shape<32> {  // as avx2_ops
  using half = generic_ops<16>;
  static constexpr int half_cost = 100;
  static constexpr int R = 4;
};
template <>
struct generic_shape<64> {  // as avx512_ops
  using half = generic_ops<32>;
  static constexpr int half_cost = 67;
  static constexpr int R = 8;
};

template <int B>
struct generic_ops : generic_shape<B> {
  static_assert(B == 16 || B == 32 || B == 64, "a width the kernels have");
  using narrow = generic_ops<16>;
  using V = typename generic_types<B>::bytes;
  using words = typename generic_types<B>::words;
  static constexpr int32_t W = B;
  // Hides a value from the optimiser, which otherwise rewrites the next row's
  // z - u as a longer chain through the previous row's values; a register
  // at a time, as baseline targets have 16-byte registers only.
  static V opaque(V x) {
    for (int k = 0; k < B / 16; ++k) {
      u8x16 p;
      std::memcpy(&p, reinterpret_cast<const uint8_t*>(&x) + 16 * k, 16);
#if defined(__x86_64__) || defined(__i386__)
      asm("" : "+x"(p));
#elif defined(__aarch64__)
      asm("" : "+w"(p));
#endif
      std::memcpy(reinterpret_cast<uint8_t*>(&x) + 16 * k, &p, 16);
    }
    return x;
  }
  static constexpr size_t profile_bytes = size_t{64} << 20;
  static V zero() { return V{}; }
  static V set1(uint8_t x) {
    V v;
    std::memset(&v, x, sizeof v);
    return v;
  }
  // lookup reads the first five entries only.
  static V table(const uint8_t* t) {
    V v = zero();
    std::memcpy(&v, t, 16);
    return v;
  }
  static V load(const void* p) { return *static_cast<const V*>(p); }
  static V loadu(const void* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void store(void* p, V v) { *static_cast<V*>(p) = v; }
  // The vector conditional is what compilers turn into a byte max or min.
  static V max(V a, V b) { return a > b ? a : b; }
  static V min(V a, V b) { return a < b ? a : b; }
  static V sub(V a, V b) { return a - b; }
  static V add(V a, V b) { return a + b; }
  // Entry i of t for indices 0..4.
  static V lookup(V t, V i) {
    V r = zero();
    for (uint8_t c = 0; c < 5; ++c) r |= reinterpret_cast<V>(i == set1(c)) & set1(t[c]);
    return r;
  }
  static V bit_and(V a, V b) { return a & b; }
  // Lane k gets lane k-1 of x, lane 0 the top lane of prev. In 64-bit
  // words, since a byte-wise shuffle is not what baseline x86 has: each word
  // moves up a byte and takes the top byte of the word below it.
  static V shift_in(V x, V prev) {
    const words hi = reinterpret_cast<words>(x), lo = reinterpret_cast<words>(prev);
    words carry;  // the word below each word of x: lo's top word, then hi's
    if constexpr (B == 16)
      carry = __builtin_shufflevector(lo, hi, 1, 2);
    else if constexpr (B == 32)
      carry = __builtin_shufflevector(lo, hi, 3, 4, 5, 6);
    else
      carry = __builtin_shufflevector(lo, hi, 7, 8, 9, 10, 11, 12, 13, 14);
    return reinterpret_cast<V>((hi << 8) | (carry >> 56));
  }
  static V keep_nonzero(V c, V x) { return x & reinterpret_cast<V>(c != zero()); }
  static V dec_sat(V c) { return c + reinterpret_cast<V>(c != zero()); }
  // A=0 C=4 G=1 T=5, no code 8 on one side and 16 on the other: a ^ b is 0
  // equal, 1 transition, 4 or 5 transversion, >= 8 without a code, so
  // s + 4 = 6 - min(a ^ b, 3).
  static constexpr uint8_t pair_a[5] = {0, 4, 1, 5, 8};
  static constexpr uint8_t pair_b[5] = {0, 4, 1, 5, 16};
  static V pair_s4(V a, V b) { return set1(6) - min(a ^ b, set1(3)); }
};
static_assert(pair_codes_are_scheme<generic_ops<16>>([](uint8_t x) { return 6 - (x < 3 ? int32_t{x} : 3); }),
              "the generic pair codes score as the scheme");

}  // namespace
}  // namespace kestravin::kernels
