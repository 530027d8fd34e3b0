// Every kernel variant this CPU can run, and the tests' portable 64-lane
// one, on a query and up to a few hundred targets cut from the input,
// against a plain alignment written out here from the scoring rules (so
// that a mistake shared by the library's own scalar code and a vector
// kernel still shows).
//
// Every input is checked in both alignments, global and the overlap
// (--ends free). Input: byte 0 picks how the cut-off is chosen, bytes 1..4 feed it, byte 5
// repeats the query (low half) and the last target (high half) up to 2^15
// times, so that scores leave the 8- and 16-bit ranges a kernel may work in;
// byte 6 misaligns the batch layout. The rest is the query and the targets,
// separated by line feeds. ACGT/acgt and N read as themselves, any other byte
// as code (byte % 5), so that random bytes still make dense sequences.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compare/dispatch/figure_pass.h"
#include "compare/figures/figures.h"
#include "compare/dispatch/registry.h"
#include "batch_builder.h"
#include "kernels_under_test.h"

namespace {

using kestravin::no_code;

// Cells scored per kernel call, summed over the targets: bounds the time of
// one input (every variant runs several passes over it).
constexpr int64_t cell_budget = int64_t{1} << 19;
constexpr size_t max_targets = 300;

uint8_t code_for(uint8_t byte) {
  switch (byte) {
    case 'A': case 'a': return 0;
    case 'C': case 'c': return 1;
    case 'G': case 'g': return 2;
    case 'T': case 't': return 3;
    case 'N': return no_code;
    default: return static_cast<uint8_t>(byte % 5);
  }
}

// The grid loops compare scores, not input bytes: tracing their comparisons
// would cost most of the time and guide nothing.
#define KESTRAVIN_NO_TRACE __attribute__((no_sanitize("coverage")))

// The scoring rules: +2 identical bases, +1 a transition (A-G, C-T), -1 a
// transversion, -1 anything against an unknown byte, -2 a base against a gap.
KESTRAVIN_NO_TRACE int64_t base_score(uint8_t a, uint8_t b) {
  if (a == no_code || b == no_code) return -1;
  if (a == b) return 2;
  const bool purine_a = a == 0 || a == 2, purine_b = b == 0 || b == 2;
  return purine_a == purine_b ? 1 : -1;
}

// Needleman-Wunsch over the whole grid, a down the rows, b across.
KESTRAVIN_NO_TRACE int64_t reference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = b.size();
  std::vector<int64_t> prev(n + 1), cur(n + 1);
  for (size_t j = 0; j <= n; ++j) prev[j] = -2 * static_cast<int64_t>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = -2 * static_cast<int64_t>(i);
    for (size_t j = 1; j <= n; ++j) {
      int64_t best = prev[j - 1] + base_score(a[i - 1], b[j - 1]);
      if (prev[j] - 2 > best) best = prev[j] - 2;
      if (cur[j - 1] - 2 > best) best = cur[j - 1] - 2;
      cur[j] = best;
    }
    prev.swap(cur);
  }
  return prev[n];
}

// The overlap: the same grid with borders at 0, its best on the last row
// or the last column (0 at least).
KESTRAVIN_NO_TRACE int64_t overlap_reference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = b.size();
  std::vector<int64_t> prev(n + 1, 0), cur(n + 1, 0);
  int64_t best = 0;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = 0;
    for (size_t j = 1; j <= n; ++j) {
      int64_t cell = prev[j - 1] + base_score(a[i - 1], b[j - 1]);
      if (prev[j] - 2 > cell) cell = prev[j] - 2;
      if (cur[j - 1] - 2 > cell) cell = cur[j - 1] - 2;
      cur[j] = cell;
    }
    if (cur[n] > best) best = cur[n];
    prev.swap(cur);
  }
  for (size_t j = 0; j <= n; ++j)
    if (prev[j] > best) best = prev[j];
  return best;
}

kestravin::end_rule checked_rule = kestravin::end_rule::global;

[[noreturn]] void fail(const char* what, const kestravin::kernel_variant& k, size_t target,
                       int64_t expect, int64_t got, int32_t cutoff) {
  std::fprintf(stderr, "%s: kernel %s, %s, target %zu: expected %lld, got %lld (cut-off %d)\n", what, k.name,
               checked_rule == kestravin::end_rule::free ? "--ends free" : "global", target,
               static_cast<long long>(expect), static_cast<long long>(got), cutoff);
  std::abort();
}

std::vector<uint8_t> repeated(const std::vector<uint8_t>& s, int times) {
  std::vector<uint8_t> out;
  out.reserve(s.size() * static_cast<size_t>(times));
  for (int t = 0; t < times; ++t) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// Checks one variant's batch kernel on targets [first, first + used) laid
// out exactly as the contract describes, in buffers of exactly the laid-out
// size so that any read past them is caught.
void check_batch(const kestravin::kernel_variant& k, const std::vector<uint8_t>& query,
                 const std::vector<std::vector<uint8_t>>& targets, const std::vector<int64_t>& exact,
                 size_t first, int32_t cutoff, size_t shift) {
  const testing_support::laid_out laid = testing_support::lay_out(targets, first, k.width, shift);
  const kestravin::batch& b = laid.b;
  const int32_t used = b.used, w = k.width;
  // A copy of exactly the query's length, for the same reason.
  std::vector<uint8_t> q(query);

  std::vector<int32_t> out(static_cast<size_t>(w));
  for (int pass = 0; pass < 3; ++pass) {
    // Exact; at the cut-off with the band; at the cut-off without it.
    const int32_t pass_cutoff = pass == 0 ? INT32_MIN : cutoff;
    kestravin::batch banded = b;
    banded.band = pass == 1;
    banded.ends = checked_rule;
    std::fill(out.begin(), out.end(), 0x5a5a5a5a);
    k.score_batch(q.data(), static_cast<int32_t>(q.size()), banded, pass_cutoff, out.data());
    for (int32_t l = 0; l < used; ++l) {
      const int64_t s = exact[first + l];
      if (s >= pass_cutoff) {
        if (out[l] != s) fail("score_batch not exact at or above the cut-off", k, first + l, s, out[l], pass_cutoff);
      } else if (out[l] >= pass_cutoff) {
        fail("score_batch reached the cut-off for a pair below it", k, first + l, s, out[l], pass_cutoff);
      }
    }
  }
}

// The figure target (figure_fuzz.cpp) reads the same inputs and checks the
// edge figures instead of the kernels.
#ifdef KESTRAVIN_FUZZ_FIGURES
[[noreturn]] void figures_differ(const char* form, size_t target, bool same, const kestravin::alignment_figures& expect,
                                  const kestravin::alignment_figures& got) {
  std::fprintf(stderr, "%s, target %zu, %s strand: expected score %d matches %d gaps %d, got %d %d %d\n", form, target,
               same ? "same" : "opposite", expect.score, expect.matches, expect.gaps, got.score, got.matches, got.gaps);
  std::abort();
}

// The figures of every target against the query and against its reverse
// complement, as one row's edges: each variant of the row pass and the
// one-pair forms against the plain sweep.
void check_figures(const std::vector<uint8_t>& query, const std::vector<std::vector<uint8_t>>& targets) {
  std::vector<uint8_t> rc(query.rbegin(), query.rend());
  for (auto& c : rc) c = c == no_code ? c : static_cast<uint8_t>(3 - c);
  std::vector<uint8_t> codes;
  std::vector<int64_t> offsets{0};
  for (const auto& t : targets) {
    codes.insert(codes.end(), t.begin(), t.end());
    offsets.push_back(static_cast<int64_t>(codes.size()));
  }
  const int32_t m = static_cast<int32_t>(query.size());
  kestravin::figure_scratch scratch;
  std::vector<kestravin::edge> edges;
  std::vector<kestravin::alignment_figures> plain;
  for (size_t t = 0; t < targets.size(); ++t)
    for (const bool same : {true, false}) {
      const auto& q = same ? query : rc;
      const int32_t n = static_cast<int32_t>(targets[t].size());
      plain.push_back(kestravin::plain_pair_figures(q.data(), m, targets[t].data(), n, scratch));
      const auto& expect = plain.back();
      if (expect.score != (same ? reference(query, targets[t]) : reference(rc, targets[t])))
        figures_differ("plain_pair_figures score", t, same, expect, expect);
      edges.push_back({static_cast<int32_t>(t), expect.score, same});
      const auto fast = kestravin::pair_figures(q.data(), m, targets[t].data(), n, kestravin::best_kernel().score_pair, scratch);
      if (!(fast == expect)) figures_differ("pair_figures", t, same, expect, fast);
      const auto wide = kestravin::unpacked_pair_figures(q.data(), m, targets[t].data(), n, expect.score, scratch);
      if (!(wide == expect)) figures_differ("unpacked_pair_figures", t, same, expect, wide);
      // A score that is not the pair's must still give the right figures.
      const auto off = kestravin::scored_pair_figures(q.data(), m, targets[t].data(), n, expect.score + 1, scratch);
      if (!(off == expect)) figures_differ("scored_pair_figures, score + 1", t, same, expect, off);
      // The overlap's (--ends free): the pruned sweep against every cell.
      const auto whole = kestravin::plain_overlap_figures(q.data(), m, targets[t].data(), n);
      if (whole.score != overlap_reference(same ? query : rc, targets[t]))
        figures_differ("plain_overlap_figures score", t, same, whole, whole);
      for (const int32_t given : {whole.score, whole.score + 1}) {
        const auto pruned = kestravin::overlap_figures(q.data(), m, targets[t].data(), n, given, scratch);
        if (!(pruned == whole)) figures_differ("overlap_figures", t, same, whole, pruned);
      }
    }
  std::vector<uint8_t> q(query);  // exactly its length, so that a read past it is caught
  std::vector<kestravin::alignment_figures> out(edges.size());
  for (const auto& v : kestravin::figure_variants()) {
    if (!v.supported) continue;
    kestravin::row_figures_with(v.name, q.data(), rc.data(), m, codes.data(), offsets.data(), edges.data(),
                                edges.size(), out.data(), scratch);
    for (size_t k = 0; k < edges.size(); ++k)
      if (!(out[k] == plain[k])) figures_differ(v.name, k / 2, edges[k].same_strand, plain[k], out[k]);
  }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const uint8_t mode = data[0];
  int32_t raw;
  std::memcpy(&raw, data + 1, sizeof raw);
  const int query_repeat = 1 << (data[5] & 15), last_repeat = 1 << (data[5] >> 4);
  const size_t shift = data[6] & 15;

  std::vector<std::vector<uint8_t>> parts(1);
  for (size_t p = 7; p < size; ++p) {
    if (data[p] == '\n') {
      if (parts.size() > max_targets) break;
      parts.emplace_back();
    } else {
      parts.back().push_back(code_for(data[p]));
    }
  }
  std::vector<uint8_t> query = parts[0];
  std::vector<std::vector<uint8_t>> targets(parts.begin() + 1, parts.end());
  if (targets.empty()) targets.emplace_back();

  // Repeat only while the cell budget allows it.
  int64_t target_bases = 0;
  for (const auto& t : targets) target_bases += static_cast<int64_t>(t.size());
  const int64_t last_len = static_cast<int64_t>(targets.back().size());
  if (last_len * last_repeat * int64_t{query_repeat} * static_cast<int64_t>(query.size()) <= cell_budget)
    targets.back() = repeated(targets.back(), last_repeat);
  target_bases += static_cast<int64_t>(targets.back().size()) - last_len;
  if (static_cast<int64_t>(query.size()) * query_repeat * std::max<int64_t>(1, target_bases) <= cell_budget)
    query = repeated(query, query_repeat);
  if (static_cast<int64_t>(query.size()) * std::max<int64_t>(1, target_bases) > cell_budget) return 0;

#ifdef KESTRAVIN_FUZZ_FIGURES
  (void)mode;
  (void)raw;
  (void)shift;
  check_figures(query, targets);
  return 0;
#else
  for (const kestravin::end_rule ends : {kestravin::end_rule::global, kestravin::end_rule::free}) {
  checked_rule = ends;
  std::vector<int64_t> exact(targets.size());
  for (size_t t = 0; t < targets.size(); ++t)
    exact[t] = ends == kestravin::end_rule::free ? overlap_reference(query, targets[t]) : reference(query, targets[t]);

  int32_t cutoff;
  switch (mode % 6) {
    case 0: cutoff = INT32_MIN; break;
    case 1: cutoff = raw; break;
    case 2: cutoff = static_cast<int8_t>(raw); break;
    case 3:  // right at one pair's score, where the contract switches
      cutoff = static_cast<int32_t>(exact[static_cast<uint32_t>(raw) % exact.size()]) + (static_cast<int8_t>(raw >> 8) % 3);
      break;
    case 4: cutoff = INT32_MAX; break;
    default: cutoff = INT32_MIN + (raw & 0xff); break;
  }

  for (const auto& k : testing_support::kernels_under_test()) {
    if (!k.supported()) continue;
    for (size_t first = 0; first < targets.size(); first += static_cast<size_t>(k.width))
      check_batch(k, query, targets, exact, first, cutoff, shift);
    for (size_t t = 0; t < targets.size(); ++t) {
      std::vector<uint8_t> a(query), b(targets[t]);
      const int32_t m = static_cast<int32_t>(a.size()), n = static_cast<int32_t>(b.size());
      const int32_t ab = k.score_pair(a.data(), m, b.data(), n, INT32_MIN, true, ends);
      if (ab != exact[t]) fail("score_pair(query, target)", k, t, exact[t], ab, INT32_MIN);
      const int32_t ba = k.score_pair(b.data(), n, a.data(), m, INT32_MIN, true, ends);
      if (ba != exact[t]) fail("score_pair(target, query)", k, t, exact[t], ba, INT32_MIN);
      // With the cut-off, with the band and without it.
      for (const int32_t got : {k.score_pair(a.data(), m, b.data(), n, cutoff, true, ends),
                                k.score_pair(b.data(), n, a.data(), m, cutoff, true, ends),
                                k.score_pair(a.data(), m, b.data(), n, cutoff, false, ends)}) {
        if (exact[t] >= cutoff && got != exact[t]) fail("score_pair not exact at or above the cut-off", k, t, exact[t], got, cutoff);
        if (exact[t] < cutoff && got >= cutoff) fail("score_pair reached the cut-off for a pair below it", k, t, exact[t], got, cutoff);
      }
    }
  }
  }
#endif
  return 0;
}
