// The one step between scoring a row and writing it, on whichever thread
// scored it: the row's edge lines (indices, or names with --labels), its
// edges joined into the families (--families), and its edges counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/engine/engine.h"
#include "driver/run/stats.h"

namespace kestravin {

struct tir_list;
class family_forest;

class row_sink {
 public:
  // Rows named by their indices, or by the names of `labels` when given.
  explicit row_sink(const tir_list* labels = nullptr) : labels_(labels) {}
  row_sink(const row_sink&) = delete;
  row_sink& operator=(const row_sink&) = delete;

  // Before the rows are scored: their edges join `forest`'s families.
  void join_into(family_forest* forest) { forest_ = forest; }

  // Appends a row's edge lines, joins its families and counts its edges.
  // Safe from several threads at once.
  void take(std::string& text, int32_t row, const std::vector<edge>& edges);
  // Appends the lines alone: a row checked against a file, not written.
  void format(std::string& text, int32_t row, const std::vector<edge>& edges) const;
  // Edges an earlier run wrote and this one keeps.
  void count_kept(uint64_t same, uint64_t diff);

  run_tally& tally() { return tally_; }

 private:
  const tir_list* labels_;
  family_forest* forest_ = nullptr;
  run_tally tally_;
};

}  // namespace kestravin
