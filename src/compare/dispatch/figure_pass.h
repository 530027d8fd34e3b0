// The figure pass by the registry's variants: a row's figures by the
// figure kernels its run's chooser hands it, or by one variant named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/dispatch/calibrate.h"
#include "compare/edge.h"
#include "compare/figures/figures.h"

namespace kestravin {

// row_figures (figures.h) by the figure kernels `chooser` hands the row:
// the forced variant's, the static choice's, or while it chooses a
// candidate's, timed on the row. Safe from several threads at once with
// one scratch each.
void chosen_row_figures(kernel_chooser& chooser, const uint8_t* query, const uint8_t* query_rc, int32_t m,
                        const uint8_t* codes, const int64_t* offsets, const edge* edges, size_t count,
                        alignment_figures* out, figure_scratch& scratch);

// The figure pass of each variant of the registry (kernel_variants()): its
// group kernels (figures/<file>.cpp, built with the variant's flags; the
// portable vectors of figures/generic.cpp for a variant without a file of
// its own), or one pair at a time for the scalar variant.
struct figure_variant {
  const char* name;
  bool supported;
};
std::vector<figure_variant> figure_variants();
// row_figures by the variant named; false when it is not there or the CPU
// cannot run it.
bool row_figures_with(const std::string& variant, const uint8_t* query, const uint8_t* query_rc, int32_t m,
                      const uint8_t* codes, const int64_t* offsets, const edge* edges, size_t count,
                      alignment_figures* out, figure_scratch& scratch);

}  // namespace kestravin
