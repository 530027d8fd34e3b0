// Choosing a run's kernels by timing them on the run's own rows, as it
// scores them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compare/code_strings.h"
#include "compare/dispatch/registry.h"

namespace kestravin {

struct kernel_timing {
  std::string kind;  // "batch", "half" (the batch winner at one half cost) or "pair"
  std::string variant;
  int32_t half_cost;  // of a batch or half candidate; 0: the kernel's own estimate
  double seconds;     // spent in this candidate's calls, summed over the rows timed
  double cells;       // the real cells of those calls (query length times each live lane's)
  int32_t reports;    // rows (or, for pairs, groups of calls) that timed it
  bool dropped;       // left out after its first rows: far slower than the best
};

// One kind of call's candidates, judged by their time per real cell on the
// rows that time them. While it is undecided every row is a trial row and
// takes the candidate with fewest rows timed or under way (threads that take
// rows at once spread over the candidates); a candidate far slower than the
// best is tried no more. Once every candidate left has enough rows, the
// fastest takes the rest, and now and then a row goes to the runner-up
// instead, timed, with the row before it timed on the winner: the two swap
// whenever the runner-up's time per cell comes out lower. Not locked: its
// owner locks it.
class candidate_trial {
 public:
  struct tally {
    double seconds = 0, cells = 0;
    int32_t reports = 0, in_flight = 0;
    bool dropped = false;
    double rate() const { return cells > 0 ? seconds / cells : 0; }
  };
  // The first candidate is what rows take before anything is timed.
  explicit candidate_trial(size_t count);
  // The candidate of the `row`-th row asking, and whether the row times it
  // (then `done` must follow, after `add` if it timed anything).
  int32_t pick(uint64_t row, bool& timed);
  void done(int32_t index) { --tallies_[static_cast<size_t>(index)].in_flight; }
  void add(int32_t index, double seconds, double cells);
  // Drops the hopeless, decides when it can, and names the winner.
  void settle();
  bool decided() const { return decided_; }
  int32_t winner() const { return winner_; }
  // The candidates still tried, fewest rows timed first.
  std::vector<int32_t> open() const;
  const std::vector<tally>& tallies() const { return tallies_; }

 private:
  std::vector<tally> tallies_;
  bool decided_ = false;
  int32_t winner_ = 0, runner_up_ = -1;
};

// Hands each row of a run the kernels it scores with, and learns from the
// rows it times, one candidate_trial a kind: the batch kernel by row; once
// it is decided, the half cost of its rows (a batch kernel with a narrower
// half only), by row too; the pair kernel by call, each trial row's pair
// calls taking the pair candidates in turn; and the figure pass's group
// kernels by row, on the rows whose edges take figures. Every variant is
// exact, so the choice may change at any row. Thread-safe: the run's
// threads share one.
class kernel_chooser {
 public:
  struct batch_candidate {
    const kernel_variant* variant;
    int32_t half_cost;  // batch::half_cost; 0: the kernel's own estimate
  };
  // The first of each list is what rows take before anything is timed.
  // `halves`: the half costs tried on the batch winner (none: its own);
  // `figures`: the variants whose figure kernels are tried (none: the first
  // batch candidate's).
  kernel_chooser(std::vector<batch_candidate> batch, std::vector<const kernel_variant*> pair,
                 std::vector<int32_t> halves = {}, std::vector<const kernel_variant*> figures = {});

  static constexpr int max_pair = 8;
  // A trial row's pair calls are reported (report_pairs) once they have
  // taken this long, so that a run of a few long pairs, whose first row
  // holds a good share of its work, settles within that row.
  static constexpr double pair_report_seconds = 2e-3;
  // What one row scores with, and which of its calls it times.
  struct row_turn {
    kernel_choice choice;
    int32_t batch = 0;          // index of the batch candidate
    int32_t half = -1;          // index of the half cost, when the row takes one
    int32_t pair = 0;           // index of the pair candidate (when not pair_trial)
    bool timed = false;         // the batch calls' time goes to the batch candidate
    bool half_timed = false;    // ... and to the half cost
    bool time_batches() const { return timed || half_timed; }
    bool pair_trial = false;    // time the pair calls, taking the candidates in `pair_turns` in turn
    int32_t pair_turns[max_pair] = {};
    int32_t pair_turn_count = 0;
  };
  row_turn next_row();
  // Pair candidate k (never changes: safe without the lock).
  const kernel_variant* pair_variant(int32_t k) const { return pair_[static_cast<size_t>(k)]; }
  // A row's timed calls: its batch candidate's, and each pair candidate's.
  struct row_clock {
    double batch_seconds = 0, batch_cells = 0;
    double pair_seconds[max_pair] = {}, pair_cells[max_pair] = {};
    void clear_pairs();
    double pending_pair_seconds() const;
  };
  void report(const row_turn& turn, const row_clock& clock);
  // Pair calls of a trial row reported before the row ends: a run of few
  // long pairs settles in its first row. Whether the row's pair calls are
  // still on trial afterwards, and the row's pair kernel if not.
  bool report_pairs(row_turn& turn, const row_clock& clock);

  // The figure pass of one row: the variant whose figure kernels it takes,
  // and whether it times them (then report_figures must follow).
  struct figure_turn {
    int32_t index = 0;
    bool timed = false;
  };
  figure_turn next_figures();
  const kernel_variant* figure_variant(int32_t k) const { return figures_[static_cast<size_t>(k)]; }
  // A timed row's figures took `seconds` over `cells` cells of its edges' grids.
  void report_figures(const figure_turn& turn, double seconds, double cells);

  // Every width a row may be laid out at.
  std::vector<int32_t> widths() const;
  // The kinds' current winners (the figure pass's too), and every
  // candidate's timings (of the rows' kinds: batch, half and pair).
  kernel_choice choice() const;
  std::vector<kernel_timing> timings() const;
  // The rows' kinds decided (the figure pass is not asked).
  bool decided() const;

 private:
  void add_pairs(const row_clock& clock);

  // The half cost of the batch winner's rows.
  int32_t half_of(int32_t batch) const;

  const std::vector<batch_candidate> batch_;
  const std::vector<const kernel_variant*> pair_;
  const std::vector<int32_t> halves_;
  const std::vector<const kernel_variant*> figures_;
  mutable std::mutex mutex_;
  candidate_trial batch_trial_, pair_trial_, half_trial_;
  uint64_t rows_ = 0;
  // The figure pass goes by rows of its own, under a lock of its own: the
  // rows that take figures are not those the engine scores at that moment.
  mutable std::mutex figure_mutex_;
  candidate_trial figure_trial_;
  uint64_t figure_rows_ = 0;
};

// What the engine's rows take of a run's kernel choice: one choice for
// every row (without a batch kernel: the best this CPU runs), or a chooser
// that each row asks for its kernels and reports its timed calls back to
// (`choice` is then ignored).
struct row_kernels {
  kernel_choice choice;
  std::shared_ptr<kernel_chooser> chooser;
  // Every kind of call on variant v.
  static row_kernels all_on(const kernel_variant& v) { return {{&v, &v, 0, &v}, nullptr}; }
};

struct kernel_calibration {
  kernel_choice choice;
  // "measured" (the run's rows choose, `chooser`), "static" (a short run,
  // or KESTRAVIN_CALIBRATE=0) or "forced" (KESTRAVIN_KERNEL).
  std::string method;
  double planned_seconds = 0;  // the run's work at a nominal rate; 0: not estimated
  // What choosing cost: the time of the trial and check rows beyond what
  // the winners would have taken on their cells (settled).
  double seconds = 0;
  std::vector<kernel_timing> timings;
  // Every run's: its figure pass asks it for the figure kernels of each
  // row, and when `measured()` the engine's rows ask it for theirs too.
  std::shared_ptr<kernel_chooser> chooser;
  bool measured() const { return method == "measured"; }
  row_kernels rows() const { return {choice, measured() ? chooser : nullptr}; }
};

// Every candidate this CPU runs for a chooser: the batch kernels, the pair
// kernels, a few half costs and the figure kernels, the static choice
// first. The scalar kernel only when nothing else runs.
std::shared_ptr<kernel_chooser> make_chooser(const kernel_request& request = {});

// The kernels for a run over `list` (every pair of it, or, given a
// `library`, every line of it against every record of that) that scores
// `pairs` pairs on `threads` threads, where an edge must reach `cutoff`:
// the variant forced, the static choice (asked for, or a short run), or a
// chooser that the run's rows consult when the run is long enough for the
// rows on trial to cost next to nothing (or when asked to always).
kernel_calibration choose_kernels(const kernel_request& request, code_strings list, const code_strings* library,
                                  int32_t cutoff, uint64_t pairs, int32_t threads);
// What a chosen run ended with: the chooser's last choice and figures.
kernel_calibration settled(const kernel_calibration& k);

// The run's work in lane-cells, at most: every pair the cut-off's bound
// leaves (of `list`, or of a line of it and a record of `library`), split
// into pairs whose both sides have at least `long_side` bases and the
// others.
struct planned_cells {
  double short_pairs = 0, long_pairs = 0;
};
planned_cells plan_cells(code_strings list, const code_strings* library, int32_t cutoff, int32_t long_side);

}  // namespace kestravin
