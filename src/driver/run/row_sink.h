// The one step between scoring a row and writing it, on whichever thread
// scored it: the row's edges' figures and filters (--identity,
// --min-identity, ...), then its best hits among those that pass (--best),
// its edge lines (indices, or names with --labels), its edges joined into
// the families (--families) and kept for their layout (--family-fasta),
// and its edges counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/code_strings.h"
#include "compare/edge.h"
#include "compare/kernels/abi.h"
#include "driver/io/edge_filter.h"
#include "driver/io/hit_counts.h"
#include "driver/run/stats.h"

namespace kestravin {

struct tir_list;
struct alignment_figures;
class kernel_chooser;
class family_forest;
class kept_edges;

// The K best of a row's library hits (--best K): by score, higher first,
// then SameStrand before DiffStrand, then the lower j. That order is total
// (a row has one edge per j), so exactly min(K, hits) edges stay, whatever
// the ties at the K-th place; they stay in ascending j, the edge list's
// order. K <= 0 selects them all.
void select_best(std::vector<edge>& edges, int32_t k);

// A caller's own use of the edges a run writes besides its edge list (a
// binding that fills arrays, say): each row this process scores, with its
// edges as written and their figures when the run computes them (null
// otherwise), on the thread that scored it. Rows come in any order, each
// once; the rows an earlier run wrote and --resume keeps do not come.
class edge_receiver {
 public:
  virtual ~edge_receiver() = default;
  virtual void row(int32_t i, const std::vector<edge>& edges, const alignment_figures* figures) = 0;
};

class row_sink {
 public:
  // Rows named by their indices, or by the names of `labels` when given.
  explicit row_sink(const tir_list* labels = nullptr) : labels_(labels), target_labels_(labels) {}
  row_sink(const row_sink&) = delete;
  row_sink& operator=(const row_sink&) = delete;

  // Before the rows are scored: their edges join `forest`'s families.
  void join_into(family_forest* forest) { forest_ = forest; }
  // Before the rows are scored: their edges are also kept in `kept`, for the
  // families' representatives and strands (--representatives, --family-fasta).
  void keep_into(kept_edges* kept) { kept_ = kept; }
  // Before the rows are scored, in a run against a library: j names a
  // record of `library` (by name when the rows are named), a row selects its
  // `best` best hits (0: all), and `hits` (may be null) counts them.
  void against(const tir_list* library, int32_t best, hit_counts* hits) {
    target_labels_ = library;
    best_ = best;
    hits_ = hits;
  }
  // Before the rows are scored: every row's selected edges also go to
  // `receiver`, which must be safe from several threads at once.
  void send_to(edge_receiver* receiver) { receiver_ = receiver; }
  // Before the rows are scored, in a run without an edge list: take()
  // formats no line, the rows going to the receiver alone.
  void without_lines() { lines_ = false; }
  // Before the rows are scored: every edge's figures are computed, row i
  // being `rows`' string i and an edge's j `targets`' string j (the same
  // list in a square run), the edges failing `filters` dropped before
  // anything else sees them, and with `write` the figures written on each
  // edge line; `kernels` (the run's chooser) hands each row its figure
  // kernels. All three must outlive the sink.
  void figure_edges(code_strings rows, code_strings targets, kernel_chooser& kernels, bool write,
                    const edge_filters& filters, end_rule ends = end_rule::global);

  // Appends the lines of a scored row's edges as select() chooses them (none
  // without_lines()), joins their families and counts them. Safe from
  // several threads at once.
  void take(std::string& text, int32_t row, const std::vector<edge>& edges);
  // Appends the lines alone: a row checked against a file, not written.
  void format(std::string& text, int32_t row, const std::vector<edge>& edges) const;
  // The edges of a scored row that are written, as take() chooses them:
  // those that pass the filters, then of those the best hits with --best.
  // A row scored again to be checked against a file needs it before
  // format(). `failed`, when given, receives the edges a filter dropped.
  void select(int32_t row, std::vector<edge>& edges, std::vector<edge>* failed = nullptr) const;
  // Edges an earlier run wrote and this one keeps.
  void count_kept(uint64_t same, uint64_t diff);
  // One of those lines, for the hit counts.
  void count_kept_line(int64_t i, int64_t j) {
    if (hits_) hits_->add_kept(i, j);
  }
  // Edges a filter dropped from a row that select() chose before take()
  // (take() counts those it drops itself).
  void count_dropped(uint64_t same, uint64_t diff);

  run_tally& tally() { return tally_; }

 private:
  struct figured;
  // The row's edges that pass, with their figures, in the calling thread's
  // buffers; with `failed`, the edges that fail go there.
  figured& figure_row(int32_t row, const std::vector<edge>& edges, std::vector<edge>* failed = nullptr) const;
  void format_selected(std::string& text, int32_t row, const std::vector<edge>& edges,
                   const alignment_figures* figures) const;

  const tir_list* labels_;
  family_forest* forest_ = nullptr;
  kept_edges* kept_ = nullptr;
  const tir_list* target_labels_;  // what j names when the rows are named: the list, or the library
  int32_t best_ = 0;
  hit_counts* hits_ = nullptr;
  edge_receiver* receiver_ = nullptr;
  bool lines_ = true;
  bool figures_ = false, write_figures_ = false;
  code_strings rows_, targets_;
  kernel_chooser* kernels_ = nullptr;
  edge_filters filters_;
  pass_filters overlap_filters_;  // the same, as the overlap's band reads them
  end_rule ends_ = end_rule::global;  // the figures of the global alignment or of the overlap
  run_tally tally_;
};

}  // namespace kestravin
