/*
 * Turns the two environment variables into a kernel_request; a non-empty forced kernel returns
 * before calibration is read.
 */
#include "compare/dispatch/request.h"

#include <cstdlib>

namespace kestravin {

kernel_request kernel_request_from_environment() {
  kernel_request r;
  if (const char* forced = std::getenv("KESTRAVIN_KERNEL"); forced && *forced) {
    r.forced = forced;
    r.asked = choice_asked::forced;
    return r;
  }
  const char* wanted = std::getenv("KESTRAVIN_CALIBRATE");
  const std::string asked = wanted ? wanted : "";
  // Unset, empty or other text, such as "2", leaves by_size.
  if (asked == "0") r.asked = choice_asked::fixed;
  if (asked == "1") r.asked = choice_asked::always;
  return r;
}

}  // namespace kestravin
