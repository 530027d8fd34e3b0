// The one place that knows which kernels exist and which one runs.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernels.h"

namespace kestravin {

namespace {

[[maybe_unused]] bool always() { return true; }

#if defined(__x86_64__) || defined(__i386__)
// The builtin accepts only a string literal, so each feature needs its own branch; a name without
// one reads as unsupported.
[[maybe_unused]] bool cpu_has(const char* feature) {
  __builtin_cpu_init();
  if (!std::strcmp(feature, "avx512bw")) return __builtin_cpu_supports("avx512bw");
  if (!std::strcmp(feature, "avx2")) return __builtin_cpu_supports("avx2");
  if (!std::strcmp(feature, "sse4.1")) return __builtin_cpu_supports("sse4.1");
  return false;
}
#endif

// Order is preference: choose() takes the first supported entry, so wider kernels must come first.
std::vector<kernel_variant> build_variants() {
  std::vector<kernel_variant> v;
#ifdef KESTRAVIN_HAVE_AVX512
  v.push_back({"avx512bw", 64, kernels::avx512_batch, kernels::avx512_pair,
               [] { return cpu_has("avx512bw"); }});
#endif
#ifdef KESTRAVIN_HAVE_AVX2
  v.push_back({"avx2", 32, kernels::avx2_batch, kernels::avx2_pair, [] { return cpu_has("avx2"); }});
#endif
#ifdef KESTRAVIN_HAVE_SSE41
  v.push_back({"sse41", 16, kernels::sse41_batch, kernels::sse41_pair,
               [] { return cpu_has("sse4.1"); }});
#endif
#ifdef KESTRAVIN_HAVE_GENERIC
  v.push_back({"generic", 16, kernels::generic_batch, kernels::generic_pair, always});
#endif
  // Compiled in unconditionally and last, so the list is never empty and back() is valid.
  v.push_back({"scalar", 16, kernels::scalar_batch, kernels::scalar_pair, always});
  return v;
}

const kernel_variant& choose() {
  const auto& all = kernel_variants();
  // An empty, unknown or unsupported name falls through silently to the automatic choice: "avx2"
  // on a CPU without it may yield sse41.
  if (const char* forced = std::getenv("KESTRAVIN_KERNEL"); forced && *forced) {
    const kernel_variant* k = find_kernel(forced);
    if (k && k->supported()) return *k;
  }
  for (const auto& k : all)
    if (k.supported()) return k;
  return all.back();
}

}  // namespace

const std::vector<kernel_variant>& kernel_variants() {
  // Built once, on first use, and never changed, so pointers from find_kernel() and
  // active_kernel() stay valid.
  static const std::vector<kernel_variant> all = build_variants();
  return all;
}

const kernel_variant* find_kernel(const std::string& name) {
  for (const auto& k : kernel_variants())
    if (name == k.name) return &k;
  return nullptr;
}

const kernel_variant& active_kernel() {
  // Chosen on the first call; later changes to the environment have no effect.
  static const kernel_variant& chosen = choose();
  return chosen;
}

}  // namespace kestravin
