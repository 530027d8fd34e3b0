/*
 * Instantiates the 64-lane kernels on the portable ops and slips them into a copy of the build's
 * variants, made once on the first call.
 */
#include "kernels_under_test.h"

#include "compare/kernels/ops_generic.h"

KESTRAVIN_KERNEL_ENTRY_POINTS(generic64, kestravin::kernels::generic_ops<64>)

namespace testing_support {

const std::vector<kestravin::kernel_variant>& kernels_under_test() {
  static const std::vector<kestravin::kernel_variant> all = [] {
    std::vector<kestravin::kernel_variant> v = kestravin::kernel_variants();
    const kestravin::kernel_variant wide{"generic64", 64, kestravin::kernels::generic64_batch,
                                         kestravin::kernels::generic64_pair, "", "any", {{}, 0}};
    // Needs a non-empty v, as end() - 1 is the last variant's place.
    v.insert(v.end() - 1, wide);
    return v;
  }();
  return all;
}

}  // namespace testing_support
