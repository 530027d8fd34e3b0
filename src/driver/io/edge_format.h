// Edge lines of the edge list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/engine/engine.h"

namespace kestravin {

// Appends "i\tj\tscore\tSameStrand\n" (or DiffStrand).
void format_edge(std::string& out, int32_t i, const edge& e);

// Appends the lines of row i's edges, in their order: the same bytes as
// format_edge for each, with i's digits written once for the row.
void format_row(std::string& out, int32_t i, const std::vector<edge>& edges);

}  // namespace kestravin
