// The kernel variants the tests run: every variant of the build, and the
// portable 64-lane one, which only the tests have.
#pragma once

#include <vector>

#include "compare/dispatch/registry.h"

namespace testing_support {

// The build's variants with "generic64" before the scalar one: the wide
// kernels' template paths (64 lanes, the 32-lane half, the 16-lane narrow
// pair kernel) on the portable ops, so that they run on any host. It is not
// in the registry, so no run can be given it.
const std::vector<kestravin::kernel_variant>& kernels_under_test();

}  // namespace testing_support
