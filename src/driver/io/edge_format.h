// Edge lines of the edge list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/edge.h"

namespace kestravin {

struct alignment_figures;

// Appends "i\tj\tscore\tSameStrand\n" (or DiffStrand).
void format_edge(std::string& out, int32_t i, const edge& e);

// Appends the lines of row i's edges, in their order: the same bytes as
// format_edge for each, with i's digits written once for the row.
void format_row(std::string& out, int32_t i, const std::vector<edge>& edges);

// With --identity: the same lines with the edge's figures after the strand,
// figures[k] for edges[k]: "\tcolumns\tmatches\ttransitions\tothers\tgaps
// \tidentity\tcoverage" before the line feed.
void format_row(std::string& out, int32_t i, const std::vector<edge>& edges, const alignment_figures* figures);

// The figures' text, from the tab before the first, without the line feed;
// at most figure_chars bytes at `p`. Returns the end.
constexpr size_t figure_chars = 5 * (1 + 20) + 2 * (1 + 6);
char* put_figures(char* p, const alignment_figures& f);

}  // namespace kestravin
