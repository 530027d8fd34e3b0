// What a run asks of its kernel choice, as plain data: the run's entrance
// reads it from the environment, once, and the run carries it to the
// choice (calibrate.h), the figure pass included.
#pragma once

#include <string>

namespace kestravin {

// KESTRAVIN_KERNEL forces a variant; KESTRAVIN_CALIBRATE=0 keeps the static
// choice, =1 has the rows choose whatever the run's size; unset, the rows
// choose on runs long enough to pay for it.
enum class choice_asked { forced, fixed, by_size, always };
struct kernel_request {
  std::string forced;  // the variant every kind takes; empty: none forced
  choice_asked asked = choice_asked::by_size;
};
// The one reading of those two variables.
kernel_request kernel_request_from_environment();

}  // namespace kestravin
