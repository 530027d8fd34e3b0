// What a run writes about its nodes besides the edges: names in place of
// indices (--labels), the node table (--nodes), the family table
// (--families), whose families the rows' edges join as they are produced
// (row_sink.h), and the families' representatives and members as FASTA
// (--representatives, --family-fasta) from the edges kept for them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compare/edge.h"

namespace kestravin {

struct run_config;
struct tir_list;
struct alignment_figures;
class family_forest;
class kept_edges;
class hit_counts;

// Appends a row's edge lines with the nodes' names in place of their
// indices (--labels): i names a line of `list`, j one of `targets` (the
// list again in a square run, the library in a run against one), and each
// edge's figures follow its strand (--identity; null: none).
void format_named_row(std::string& text, const tir_list& list, const tir_list& targets, int32_t row,
                      const std::vector<edge>& edges, const alignment_figures* figures = nullptr);

// A run against a library: its node table marks the nodes without a hit.
// What the summary says of the families laid out, or of the family table
// with --min-family-size (--stats): those of at least that many members.
struct family_summary {
  bool given = false;   // the families were laid out, or sized
  bool strands = true;  // ... and their strands known (conflicts counted)
  int32_t min_size = 1;
  int64_t families = 0, members = 0;
  // (family, members whose edges disagree on their strand), for the
  // families that have any, in family order.
  std::vector<std::pair<int32_t, int32_t>> conflicts;
};

struct library_nodes {
  const tir_list* library;
  const hit_counts* hits;  // null without --nodes
  int32_t first, last;     // lines of the list in [first, last) are this part's
};

class node_files {
 public:
  node_files();
  ~node_files();
  // Before the rows are scored: creates the family table (and the forest
  // its families grow in) and writes the node table. False with `error` set.
  // Against a library (`against`), the node table, which counts hits, is
  // only created here and written by finish().
  bool open(const run_config& config, const tir_list& list, const library_nodes* against, std::string& error);
  // Once every row is written: the family table (the node table of a run
  // against a library).
  bool finish(std::string& error);
  // The families the rows' edges join, from open() on; null without
  // --families.
  family_forest* forest() { return forest_.get(); }
  // The edges kept for the families' layout, from open() on; null without
  // --representatives and --family-fasta.
  kept_edges* kept() { return kept_.get(); }
  // Once finished.
  const family_summary& summary() const { return summary_; }

 private:
  const tir_list* list_ = nullptr;
  const tir_list* labelled_ = nullptr;  // --labels: the table names its nodes
  int families_fd_ = -1;
  std::string families_path_;
  std::unique_ptr<family_forest> forest_;
  // --representatives, --family-fasta.
  std::unique_ptr<kept_edges> kept_;
  int representatives_fd_ = -1, members_fd_ = -1;
  std::string representatives_path_, members_path_;
  int32_t min_family_size_ = 1;
  bool sized_ = false;  // --min-family-size given
  family_summary summary_;
  bool finish_layout(std::string& error);
  // A run against a library: the node table still to write.
  const tir_list* library_ = nullptr;
  const hit_counts* hits_ = nullptr;
  int32_t first_ = 0, last_ = 0;
  int nodes_fd_ = -1;
  std::string nodes_path_;
  bool finish_library(std::string& error);
};

}  // namespace kestravin
