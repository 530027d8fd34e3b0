// The group figure sweep (sweep.h) in NEON: four 32-bit lanes a vector,
// one, two or four vectors a cell. NEON is in every aarch64 target, so the
// neon row of dispatch/isa.def gives no flags; it is called only when the CPU
// reports it.
#include <arm_neon.h>

#include <cstring>

#include "compare/figures/sweep.h"

namespace kestravin {

namespace {

struct neon_ops {
  using vec = int32x4_t;
  static constexpr int lanes = 4;
  static vec set1(int32_t x) { return vdupq_n_s32(x); }
  static vec load(const int32_t* p) { return vld1q_s32(p); }
  static vec add(vec a, vec b) { return vaddq_s32(a, b); }
  static vec sub(vec a, vec b) { return vsubq_s32(a, b); }
  static vec max(vec a, vec b) { return vmaxq_s32(a, b); }
  static vec min(vec a, vec b) { return vminq_s32(a, b); }
  static vec abs(vec a) { return vabsq_s32(a); }
  static vec times(vec a, int32_t c) {
    if (c == 2) return vshlq_n_s32(a, 1);
    if (c == -2) return vnegq_s32(vshlq_n_s32(a, 1));
    return vmulq_n_s32(a, c);
  }
  static vec shift_left(vec a, int bits) { return vshlq_s32(a, vdupq_n_s32(bits)); }
  // Does some lane have v >= threshold and b >= 0?
  static bool any_reaches(vec v, vec threshold, vec b) {
    return vmaxvq_u32(vandq_u32(vcgeq_s32(v, threshold), vcgezq_s32(b))) != 0;
  }
  // table[codes[l] & 7] for the vector's lanes: the eight entries are 32
  // bytes, which one two-register TBL reads, entry c at bytes 4c .. 4c + 3.
  static vec lookup(const int32_t* table, const uint8_t* codes) {
    uint32_t four;
    std::memcpy(&four, codes, sizeof four);
    static constexpr uint8_t spread[16] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    static constexpr uint8_t within[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    const uint8x16_t c = vqtbl1q_u8(vreinterpretq_u8_u32(vdupq_n_u32(four)), vld1q_u8(spread));
    const uint8x16_t index = vaddq_u8(vshlq_n_u8(vandq_u8(c, vdupq_n_u8(7)), 2), vld1q_u8(within));
    const uint8_t* t = reinterpret_cast<const uint8_t*>(table);
    const uint8x16x2_t entries = {{vld1q_u8(t), vld1q_u8(t + 16)}};
    return vreinterpretq_s32_u8(vqtbl2q_u8(entries, index));
  }
};

}  // namespace
}  // namespace kestravin

KESTRAVIN_FIGURE_ENTRY_POINT(neon, kestravin::neon_ops)
