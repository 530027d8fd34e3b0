// One edge line of the edge list.
#pragma once

#include <cstdint>
#include <string>

#include "compare/engine/engine.h"

namespace kestravin {

// Appends "i\tj\tscore\tSameStrand\n" (or DiffStrand).
void format_edge(std::string& out, int32_t i, const edge& e);

}  // namespace kestravin
