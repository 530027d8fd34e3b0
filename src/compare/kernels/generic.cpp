// Portable vector kernels: 16 lanes of 8 bits in compiler vector extensions,
// built with the baseline flags only, so they run on any x86-64 and build for
// other targets. No byte shuffle is assumed, so score vectors come from
// compares and the pair kernel uses codes whose xor orders the scores.
#include "template.h"

namespace kestravin::kernels {
namespace {

typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint64_t u64x2 __attribute__((vector_size(16)));

struct generic_ops {
  using narrow = generic_ops;
  using half = generic_ops;  // nothing narrower
  using V = u8x16;
  static constexpr int32_t W = 16;
  static constexpr int R = 4;
  // Hides a value from the optimiser, which otherwise rewrites the next row's
  // z - u as a longer chain through the previous row's values.
  static V opaque(V x) {
#if defined(__x86_64__) || defined(__i386__)
    asm("" : "+x"(x));
#elif defined(__aarch64__)
    asm("" : "+w"(x));
#endif
    return x;
  }
  static constexpr size_t profile_bytes = size_t{64} << 20;
  static V zero() { return V{}; }
  static V set1(uint8_t x) {
    V v;
    std::memset(&v, x, sizeof v);
    return v;
  }
  static V table(const uint8_t* t) {
    V v;
    std::memcpy(&v, t, sizeof v);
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
  static V band(V a, V b) { return a & b; }
  // Lane k gets lane k-1 of x, lane 0 the top lane of prev. In 64-bit
  // halves, since a byte-wise shuffle is not what baseline x86 has.
  static V shift_in(V x, V prev) {
    const u64x2 hi = reinterpret_cast<u64x2>(x), lo = reinterpret_cast<u64x2>(prev);
#if defined(__clang__)
    const u64x2 carry = __builtin_shufflevector(lo, hi, 1, 2);
#else
    const u64x2 carry = __builtin_shuffle(lo, hi, u64x2{1, 2});
#endif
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

}  // namespace
}  // namespace kestravin::kernels

KESTRAVIN_KERNEL_ENTRY_POINTS(generic, kestravin::kernels::generic_ops)
