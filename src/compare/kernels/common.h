// What the batch sweep and the pair kernel share: the score differences they
// work on, the scoring tables, and a growing scratch buffer per thread.
//
// Every name here has internal linkage, and no standard-library template is
// used: the including files are built with different target flags, and the
// linker is free to keep any one out-of-line copy of an inline function, so a
// shared copy compiled for AVX-512 could end up running on a CPU without it.
//
// Both kernels work on score differences rather than scores (Suzuki and
// Kasahara). With H the grid, gap 2 and pair score s in {-1, 1, 2}:
//   u(i, j) = H(i, j) - H(i, j-1) + 2,  v(i, j) = H(i, j) - H(i-1, j) + 2,
// both in [0, 6] (a cell is at least its neighbour minus a gap, and at most
// the diagonal plus 2 while the neighbour is at least the diagonal minus 2).
// From u_up = u(i-1, j) and v_left = v(i, j-1):
//   z = max(s + 4, u_up, v_left) = H(i, j) - H(i-1, j-1) + 4,
//   v(i, j) = z - u_up,  u(i, j) = z - v_left,
// so 8-bit lanes are exact at any length, and a score is recovered by
// summing differences along a border of the grid in wide integers.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <pthread.h>

#include "compare/kernels/abi.h"
#include "compare/kernels/scalar.h"

namespace kestravin::kernels {
namespace {

// The cost of a base against a gap: the scheme's score `gap` (-2) with its
// sign turned, which the sweeps subtract. One sign a name: `gap` is added,
// `gap_cost` taken away.
constexpr int32_t gap_cost = -gap;

// The 8-bit difference algebra (u and v in [0, 6], s + 4 in [3, 6], the +4
// and 6 below and in both sweeps) is worked out for this scheme: a gap at
// -2 and every pair score in [-1, 2].
constexpr bool scheme_fits_bytes() {
  for (int32_t s : pair_scores)
    if (s < -1 || s > 2) return false;
  return unknown_score == -1 && best_pair_score == 2;
}
static_assert(gap_cost == 2 && scheme_fits_bytes(), "the kernels' byte algebra assumes gap -2 and pair scores in [-1, 2]");

inline int64_t lo64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t hi64(int64_t a, int64_t b) { return a < b ? b : a; }
inline int32_t lo32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t hi32(int32_t a, int32_t b) { return a < b ? b : a; }
inline int32_t clamp32(int64_t x) {
  return static_cast<int32_t>(hi64(INT32_MIN, lo64(INT32_MAX, x)));
}

// s + 4 for query code q (row) and target code t (column, no_code = 4);
// a byte without a code scores -1 against everything, itself included.
constexpr uint8_t kScore4[5][16] = {
    {6, 3, 5, 3, 3}, {3, 6, 3, 5, 3}, {5, 3, 6, 3, 3}, {3, 5, 3, 6, 3}, {3, 3, 3, 3, 3},
};

// The pair kernel scores a cell from one operation on the two codes. With a
// byte shuffle at hand (SSE4.1, AVX2, AVX-512), the codes are chosen so that
// a ^ b indexes s + 4 in a 16-byte table: 0 equal, 2 a transition (A^G, C^T),
// 1 or 3 a transversion, 4..12 when a side has no code (no_code is 4 on the
// query's side and 8 on the target's, so two bytes without a code still
// score -1). An ISA's ops derive from this and look the table up.
struct shuffle_pair_codes {
  static constexpr uint8_t pair_a[5] = {0, 1, 2, 3, 4};
  static constexpr uint8_t pair_b[5] = {0, 1, 2, 3, 8};
  static constexpr uint8_t s4_by_xor[16] = {6, 3, 5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
};

// The tables against the scheme: kScore4 is s + 4 for every pair of codes
// (and 0 past no_code), and an ISA's pair codes, put through its lookup
// `s4_of` of a ^ b, give the same.
constexpr bool score4_is_scheme() {
  for (uint8_t q = 0; q <= no_code; ++q)
    for (uint8_t t = 0; t < 16; ++t)
      if (kScore4[q][t] != (t <= no_code ? code_score(q, t) + 4 : 0)) return false;
  return true;
}
static_assert(score4_is_scheme(), "kScore4 is the scheme's s + 4");

template <class Codes, class Lookup>
constexpr bool pair_codes_are_scheme(Lookup s4_of) {
  for (uint8_t a = 0; a <= no_code; ++a)
    for (uint8_t b = 0; b <= no_code; ++b)
      if (s4_of(static_cast<uint8_t>(Codes::pair_a[a] ^ Codes::pair_b[b])) != code_score(a, b) + 4) return false;
  return true;
}
static_assert(pair_codes_are_scheme<shuffle_pair_codes>([](uint8_t x) { return int32_t{shuffle_pair_codes::s4_by_xor[x & 15]}; }),
              "the shuffle pair codes score as the scheme");

// One growing, 64-byte aligned buffer per thread and per kernel file: a call
// costs no allocation once the thread has seen its largest problem. The
// thread-local part is plain data: a thread_local with a destructor makes
// the C library allocate on first use to register it, and abort if that
// fails. A pthread key (whose first slots need no allocation) frees the
// buffer when the thread ends.
pthread_key_t scratch_key;
bool scratch_key_made = false;  // without a key a finished thread's buffer leaks
pthread_once_t scratch_once = PTHREAD_ONCE_INIT;
void free_scratch(void* p) { std::free(p); }
void make_scratch_key() { scratch_key_made = pthread_key_create(&scratch_key, free_scratch) == 0; }

struct scratch_buffer {
  void* data;
  size_t capacity;
  uint8_t* get(size_t bytes) {
    if (bytes > capacity) {
      pthread_once(&scratch_once, make_scratch_key);
      std::free(data);
      data = nullptr;
      capacity = 0;
      if (scratch_key_made) pthread_setspecific(scratch_key, nullptr);
      size_t want = (bytes + 63) / 64 * 64;
      void* p = std::aligned_alloc(64, want);
      if (!p) throw std::bad_alloc();
      data = p;
      capacity = want;
      if (scratch_key_made) pthread_setspecific(scratch_key, p);
    }
    return static_cast<uint8_t*>(data);
  }
};
thread_local scratch_buffer tls_scratch{nullptr, 0};

inline size_t round64(size_t x) { return (x + 63) / 64 * 64; }

// The band's e (the band is derived in batch_sweep.h): how far the band of a pair of lengths m and n, live at the
// cut-off, reaches past the diagonals 0 and n - m (>= 0 by the pair bound).
inline int64_t band_reach(int64_t m, int64_t n, int32_t cutoff) {
  const int64_t wide = n > m ? n - m : m - n;
  return ((m + n - cutoff) / 3 - wide) / 2;
}

}  // namespace
}  // namespace kestravin::kernels
