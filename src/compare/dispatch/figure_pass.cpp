/*
 * Measures a row's edges through row_figures, with kernels that either come from the chooser's
 * turn or belong to a variant looked up by name. A timed turn also hands its elapsed seconds and
 * cell count back to the chooser. An untimed turn or a named variant reports nothing.
 */
#include "compare/dispatch/figure_pass.h"

#include <chrono>

#include "compare/dispatch/registry.h"

namespace kestravin {

void chosen_row_figures(kernel_chooser& chooser, const uint8_t* query, const uint8_t* query_rc, int32_t m,
                        const uint8_t* codes, const int64_t* offsets, const edge* edges, size_t count,
                        alignment_figures* out, figure_scratch& scratch) {
  // An empty row leaves before next_figures, so it uses up no turn.
  if (count == 0) return;
  const kernel_chooser::figure_turn turn = chooser.next_figures();
  const figure_kernels& kernels = chooser.figure_variant(turn.index)->figures;
  if (!turn.timed) {
    row_figures(kernels, query, query_rc, m, codes, offsets, edges, count, out, scratch);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  row_figures(kernels, query, query_rc, m, codes, offsets, edges, count, out, scratch);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const code_strings targets{codes, offsets, 0};
  double cells = 0;
  // Summed after the clock has stopped, so this loop is not timed: m = 100 against targets of 50
  // and 70 gives 12000 cells.
  for (size_t e = 0; e < count; ++e) cells += static_cast<double>(m) * targets.length(edges[e].j);
  chooser.report_figures(turn, seconds, cells);
}

std::vector<figure_variant> figure_variants() {
  std::vector<figure_variant> out;
  for (const auto& v : kernel_variants()) out.push_back({v.name, v.supported()});
  return out;
}

bool row_figures_with(const std::string& variant, const uint8_t* query, const uint8_t* query_rc, int32_t m,
                      const uint8_t* codes, const int64_t* offsets, const edge* edges, size_t count,
                      alignment_figures* out, figure_scratch& scratch) {
  const kernel_variant* v = find_kernel(variant);
  // On false, out is left unwritten.
  if (!v || !v->supported()) return false;
  row_figures(v->figures, query, query_rc, m, codes, offsets, edges, count, out, scratch);
  return true;
}

}  // namespace kestravin
