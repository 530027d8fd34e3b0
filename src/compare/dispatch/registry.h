// Which kernels this build has, which ones this CPU runs, and what a run
// asks of them: the request its entrance reads from the environment once.
#pragma once

#include <string>
#include <vector>

#include "compare/dispatch/request.h"
#include "compare/figures/lanes.h"
#include "compare/kernels/abi.h"

namespace kestravin {

struct kernel_variant {
  const char* name;       // "avx512bw", "avx2", "sse41", "neon", "generic", "scalar"
  int32_t width;          // lanes of the batch kernel
  batch_kernel score_batch;
  pair_kernel score_pair;
  const char* flags;      // the compiler flags its file is built with
  const char* arch = "any";  // isa.def's architecture: any, x86 or aarch64
  // The figure pass's group kernels: those of the variant's own figure file,
  // else the portable ones (of the row built for any architecture), else
  // none (scalar: one pair at a time).
  figure_kernels figures = {{}, 0};
  // Can this CPU run it? Every CPU feature of variant_features must be there.
  bool supported() const;
};

// Every variant compiled into this build, best first; the last one is the
// portable scalar definition and is always supported.
const std::vector<kernel_variant>& kernel_variants();
const kernel_variant* find_kernel(const std::string& name);
// The best variant this CPU supports. Found once per process.
const kernel_variant& best_kernel();

// The variant forced when this CPU runs it, or else the best.
const kernel_variant& requested_kernel(const kernel_request& request);

// Which variant serves each kind of call in a run. Every variant is exact, so
// any choice gives the same scores; only the time differs.
struct kernel_choice {
  const kernel_variant* batch = nullptr;  // the batch kernel; batches are laid out at its width
  const kernel_variant* pair = nullptr;   // the single-pair kernel
  // What the batch kernel costs on one half of a batch (its low or high
  // width/2 lanes) against the whole batch, in percent, as measured on this
  // host. 0: the engine never splits a batch (the kernel's own rule still may).
  int32_t half_cost = 0;
  const kernel_variant* figures = nullptr;  // the figure pass's group kernels (kernel_variant::figures)
};
// Every kind on one variant: the requested one; the engine splits nothing
// itself.
kernel_choice static_choice(const kernel_request& request);

// Empty when no variant is forced or the forced one runs here; otherwise
// the one line that says what is wrong with it.
std::string forced_kernel_problem(const kernel_request& request);

// The CPU features that `flags` require ("-mavx2 -mbmi2" -> avx2, bmi2), and
// whether this program knows how to check each.
std::vector<std::string> required_features(const std::string& flags);
bool cpu_feature_known(const std::string& feature);
// Every CPU feature variant k needs: its flags' and, on aarch64, the vector
// unit its file takes for granted (asimd).
std::vector<std::string> variant_features(const kernel_variant& k);
bool cpu_has(const std::string& feature);

}  // namespace kestravin
