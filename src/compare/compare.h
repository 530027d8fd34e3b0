// Sequence comparison: the fixed scoring scheme, the global alignment score,
// the reverse complement, and the batched engine that scores one sequence
// against many at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Base-pair scores, row = base of the first sequence, column = base of the
// second, codes A=0 C=1 G=2 T=3. Symmetric.
extern const int32_t score_matrix[16];
// Added once for every base set against a gap; no opening cost.
extern const int32_t gap_score;

// Best global alignment score (linear gaps, end gaps charged) of two
// sequences. Bytes a, c, g, t score as A, C, G, T; any other byte scores -1
// against every byte. Memory is linear in the shorter length.
int32_t distance_calculate(std::string first, std::string second);

// Reverse complement; every byte that is not one of ACGTacgt becomes N.
std::string efIR(std::string sequence);

namespace kestravin {

// Code of a byte for scoring: 0..3 for ACGT/acgt, no_code for the rest.
constexpr uint8_t no_code = 4;
extern const uint8_t code_of[256];

inline int32_t pair_score(uint8_t a, uint8_t b) {
  return (a | b) & no_code ? -1 : score_matrix[a * 4 + b];
}

// Converts bytes to codes.
std::vector<uint8_t> encode(const char* bytes, size_t length);

// Upper bound of any global alignment score of lengths m and n: at most
// min(m, n) aligned pairs at +2 each and at least |m - n| gaps at -2 each.
inline int64_t score_upper_bound(int64_t m, int64_t n) {
  int64_t lo = m < n ? m : n, diff = m < n ? n - m : m - n;
  return 2 * lo - 2 * diff;
}

// Targets laid out position-major for a kernel of `width` lanes: position p
// of lane l is codes[p * width + l]. Positions past a lane's length hold
// no_code and never influence that lane's score. Lanes >= used have length 0.
struct batch {
  int32_t width = 0;
  int32_t used = 0;
  int32_t max_len = 0;
  const uint8_t* codes = nullptr;
  const int32_t* lengths = nullptr;
};

// A batch kernel scores `query` (codes, length m) against every used lane of
// `b`. For each lane l < b.used: when the exact score s (distance_calculate
// of the query and the lane's target) is >= cutoff, out[l] == s; otherwise
// out[l] is some value < cutoff. With cutoff == INT32_MIN every lane is exact.
using batch_kernel = void (*)(const uint8_t* query, int32_t m, const batch& b,
                              int32_t cutoff, int32_t* out);

// Exact score of one pair of code strings.
using pair_kernel = int32_t (*)(const uint8_t* a, int32_t m, const uint8_t* b,
                                int32_t n);

struct kernel_variant {
  const char* name;       // "avx512bw", "avx2", "sse41", "generic", "scalar"
  int32_t width;          // lanes of the batch kernel
  batch_kernel score_batch;
  pair_kernel score_pair;
  bool (*supported)();    // can this CPU run it?
};

// Every variant compiled into this build, best first; the last one is the
// portable scalar definition and is always supported.
const std::vector<kernel_variant>& kernel_variants();
// The best supported variant, chosen once per process. The environment
// variable KESTRAVIN_KERNEL=<name> forces a (supported) variant.
const kernel_variant& active_kernel();
const kernel_variant* find_kernel(const std::string& name);

// Scores all pairs (i, j), i < j, of a list of sequences, one row i at a
// time, and reports the edges of a row in ascending j.
struct edge {
  int32_t j;
  int32_t score;
  bool same_strand;
};

struct pair_plan;  // opaque: the targets laid out once for reuse by every row

// Batches laid out back to back: batch k starts at codes[code_offset[k]],
// its lengths and line numbers at lengths/ids[k * width].
struct batch_layout {
  std::vector<int64_t> code_offset;
  std::vector<int32_t> max_len, used, lengths, ids;
  std::vector<uint8_t> codes;
  void clear() {
    code_offset.clear();
    max_len.clear();
    used.clear();
    lengths.clear();
    ids.clear();
    codes.clear();
  }
};

struct row_scratch {
  std::vector<uint8_t> query_rc;
  std::vector<int32_t> ids, scores, scores_rc;
  batch_layout own;  // the later lines of the row's own block
  std::vector<edge> by_j;
  std::vector<uint8_t> present;
};

struct plan_options {
  const kernel_variant* kernel = nullptr;  // nullptr: active_kernel()
  bool prune = true;                       // exact pruning by the cut-off
  int32_t block_rows = 0;                  // rows sharing one layout; 0: automatic
  int32_t row_limit = 0;                   // no row at or past it is scored; 0: none
};

// `codes` holds every sequence's codes back to back; sequence k spans
// [offsets[k], offsets[k + 1]). Both must outlive the plan.
pair_plan* make_plan(const uint8_t* codes, const int64_t* offsets, int32_t n,
                     int32_t cutoff, const plan_options& options);
void free_plan(pair_plan* plan);
// Appends the edges of row i to `out`, in ascending j. Safe to call from
// several threads at once with one scratch each.
void score_row(const pair_plan& plan, int32_t i, row_scratch& scratch,
               std::vector<edge>& out);

}  // namespace kestravin
