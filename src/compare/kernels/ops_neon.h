// 16 lanes of 8 bits in Advanced SIMD (NEON) operations: the aarch64
// kernels. NEON is part of every aarch64 target the compiler builds for, so
// the file needs no flags; the registry still checks the CPU for it.
//
// The x86 files' shuffles have direct counterparts: TBL (vqtbl1q_u8) is the
// byte lookup, and EXT (vextq_u8) the one-lane shift across two registers.
// TBL gives 0 for an index of 16 or more where PSHUFB looks at the low four
// bits; every index here is below 16 (target codes 0..4, pair-code xors
// 0..12), so the two agree.
#pragma once

#include <arm_neon.h>

#include "compare/kernels/template.h"

namespace kestravin::kernels {
namespace {

struct neon_ops : shuffle_pair_codes {
  using narrow = neon_ops;
  using half = neon_ops;  // nothing narrower
  using V = uint8x16_t;
  static constexpr int32_t W = 16;
  // 32 vector registers: eight rows' v and score tables (16) beside the
  // column's u, codes and temporaries, as AVX-512 has. Eight rows a sweep
  // give eight independent chains a column, and halve the loads and stores
  // of u per cell against four.
  static constexpr int R = 8;
  // Hides a value from the optimiser, which otherwise rewrites the next row's
  // z - u as a longer chain through the previous row's values.
  static V opaque(V x) {
    asm("" : "+w"(x));
    return x;
  }
  // With a byte lookup at hand the profile pays only while it stays near
  // the core, as on x86.
  static constexpr size_t profile_bytes = size_t{256} << 10;
  static V zero() { return vdupq_n_u8(0); }
  static V set1(uint8_t x) { return vdupq_n_u8(x); }
  static V table(const uint8_t* t) { return vld1q_u8(t); }
  // NEON loads and stores take any address: the aligned and unaligned forms
  // are one instruction.
  static V load(const void* p) { return vld1q_u8(static_cast<const uint8_t*>(p)); }
  static V loadu(const void* p) { return vld1q_u8(static_cast<const uint8_t*>(p)); }
  static void store(void* p, V v) { vst1q_u8(static_cast<uint8_t*>(p), v); }
  static V lookup(V t, V i) { return vqtbl1q_u8(t, i); }
  static V max(V a, V b) { return vmaxq_u8(a, b); }
  static V sub(V a, V b) { return vsubq_u8(a, b); }
  static V add(V a, V b) { return vaddq_u8(a, b); }
  static V bit_and(V a, V b) { return vandq_u8(a, b); }
  // Lane k gets lane k-1 of x, lane 0 the top lane of prev: bytes 15.. of
  // prev then x, one EXT.
  static V shift_in(V x, V prev) { return vextq_u8(prev, x, 15); }
  static V keep_nonzero(V c, V x) { return vandq_u8(vtstq_u8(c, c), x); }
  static V dec_sat(V c) { return vqsubq_u8(c, vdupq_n_u8(1)); }
  static V pair_s4(V a, V b) { return lookup(table(s4_by_xor), veorq_u8(a, b)); }
};

}  // namespace
}  // namespace kestravin::kernels
