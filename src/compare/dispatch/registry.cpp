// The one place that knows which kernels exist and which one runs.
#include "compare/dispatch/registry.h"

#include <sstream>

#if defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include "compare/dispatch/entry_points.h"

namespace kestravin {

namespace {

// Each feature a kernel's flags may name, with its run-time test. The test
// must be spelled with a literal for the compiler, hence the table.
struct feature_test {
  const char* name;
  bool (*present)();
};

#if defined(__x86_64__) || defined(__i386__)
#define KESTRAVIN_FEATURE(f) {f, [] { __builtin_cpu_init(); return __builtin_cpu_supports(f) != 0; }}
const feature_test features[] = {
    KESTRAVIN_FEATURE("sse4.1"),  KESTRAVIN_FEATURE("avx2"),     KESTRAVIN_FEATURE("bmi2"),
    KESTRAVIN_FEATURE("avx512f"), KESTRAVIN_FEATURE("avx512bw"), KESTRAVIN_FEATURE("avx512vl"),
};
#undef KESTRAVIN_FEATURE
#elif defined(__aarch64__) && defined(__linux__)
// NEON is part of the aarch64 base architecture, so this never fails on a
// real CPU; it states the rule that every vector file is checked for, and is
// what the kernel reports (the "asimd" of /proc/cpuinfo).
const feature_test features[] = {
    {"asimd", [] { return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0; }},
};
#else
const feature_test features[] = {{"", nullptr}};
#endif

// What an architecture's vector files use without a flag saying so: the
// compiler has it on by default there.
const char* baseline_feature(const std::string& arch) { return arch == "aarch64" ? "asimd" : nullptr; }

const feature_test* find_feature(const std::string& name) {
  for (const auto& f : features)
    if (f.present && name == f.name) return &f;
  return nullptr;
}

struct isa_entry {
  const char* name;
  const char* file;
  const char* arch;
  int32_t lanes;
  const char* flags;
};
const isa_entry isa_table[] = {
#define KESTRAVIN_ISA(name, file, arch, lanes, flags) {name, #file, #arch, lanes, flags},
#include "compare/dispatch/isa.def"
#undef KESTRAVIN_ISA
};

std::vector<kernel_variant> build_variants() {
  std::vector<kernel_variant> v;
  std::vector<const char*> files;  // of each variant but scalar
  [[maybe_unused]] auto add = [&](const std::string& file, batch_kernel b, pair_kernel p) {
    for (const auto& e : isa_table)
      if (file == e.file) {
        v.push_back({e.name, e.lanes, b, p, e.flags, e.arch, {{}, 0}});
        files.push_back(e.file);
      }
  };
  // Only the files the build compiled can be named: the build lists them.
#define KESTRAVIN_BUILT(file) add(#file, kernels::file##_batch, kernels::file##_pair);
#include "compare/kernels/built.def"
#undef KESTRAVIN_BUILT
  // A variant's figure file, where it has one; the portable figure file
  // serves the others. Portable is the row built for any architecture: a
  // row without flags is not enough, as neon's has none either.
  figure_kernels portable{{}, 0};
  [[maybe_unused]] auto attach = [&](const std::string& file, const figure_kernels& k) {
    for (size_t i = 0; i < files.size(); ++i)
      if (file == files[i]) v[i].figures = k;
    for (const auto& e : isa_table)
      if (file == e.file && std::string(e.arch) == "any" && !*e.flags) portable = k;
  };
#define KESTRAVIN_BUILT_FIGURES(file) attach(#file, figures::file##_figures());
#include "compare/figures/built.def"
#undef KESTRAVIN_BUILT_FIGURES
  for (auto& k : v)
    if (!k.figures.count) k.figures = portable;
  v.push_back({"scalar", 16, kernels::scalar_batch, kernels::scalar_pair, "", "any", {{}, 0}});
  return v;
}

const kernel_variant& best_supported() {
  const auto& all = kernel_variants();
  for (const auto& k : all)
    if (k.supported()) return k;
  return all.back();
}

}  // namespace

bool kernel_variant::supported() const {
  // A flag this program cannot check makes the variant unusable, not risky.
  for (const auto& f : variant_features(*this))
    if (!cpu_has(f)) return false;
  return true;
}

std::vector<std::string> variant_features(const kernel_variant& k) {
  std::vector<std::string> out = required_features(k.flags);
  if (const char* f = baseline_feature(k.arch)) out.insert(out.begin(), f);
  return out;
}

std::vector<std::string> required_features(const std::string& flags) {
  std::vector<std::string> out;
  std::istringstream words(flags);
  for (std::string w; words >> w;) out.push_back(w.rfind("-m", 0) == 0 ? w.substr(2) : w);
  return out;
}

bool cpu_feature_known(const std::string& feature) { return find_feature(feature) != nullptr; }

bool cpu_has(const std::string& feature) {
  const feature_test* f = find_feature(feature);
  return f && f->present();
}

const std::vector<kernel_variant>& kernel_variants() {
  static const std::vector<kernel_variant> all = build_variants();
  return all;
}

const kernel_variant* find_kernel(const std::string& name) {
  for (const auto& k : kernel_variants())
    if (name == k.name) return &k;
  return nullptr;
}

const kernel_variant& best_kernel() {
  static const kernel_variant& best = best_supported();
  return best;
}

const kernel_variant& requested_kernel(const kernel_request& request) {
  if (!request.forced.empty())
    if (const kernel_variant* k = find_kernel(request.forced); k && k->supported()) return *k;
  return best_kernel();
}

kernel_choice static_choice(const kernel_request& request) {
  const kernel_variant& k = requested_kernel(request);
  return {&k, &k, 0, &k};
}

std::string forced_kernel_problem(const kernel_request& request) {
  if (request.forced.empty()) return "";
  const std::string& name = request.forced;
  const std::string prefix = "KESTRAVIN_KERNEL=" + name + ": ";
  // Every variant this program has, built here or not: one left out of this
  // build (another architecture, or no vector kernels) is one this CPU
  // cannot run, not an unknown name.
  std::string names;
  bool known = name == "scalar";
  for (const auto& e : isa_table) {
    names += std::string(e.name) + ", ";
    known = known || name == e.name;
  }
  if (!known) return prefix + "unknown kernel (" + names + "scalar)";
  const kernel_variant* k = find_kernel(name);
  if (!k || !k->supported()) return prefix + "not supported by this CPU";
  return "";
}

}  // namespace kestravin
