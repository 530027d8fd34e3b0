// The two kinds of run behind the seam (run_kind.h), each answering for
// itself, so that the run never asks which kind it holds.
#include "driver/run/run_kind.h"

#include <utility>

#include "driver/io/edge_filter.h"
#include "driver/io/hit_counts.h"
#include "driver/io/run_config.h"
#include "driver/run/row_sink.h"
#include "driver/run/stats.h"

namespace kestravin {

namespace {

class square_kind final : public run_kind {
 public:
  // Keeps only a reference, so a temporary list must not be passed here.
  explicit square_kind(const tir_list& list) : list_(list) {}
  row_range part_rows(int32_t part, int32_t parts) const override {
    // The namespace is spelled out because a plain part_rows would find this member first. Rows
    // shrink down the list: of 5 lines, row 0 has 4 pairs and row 4 none, so equal row counts
    // would not be equal work.
    return kestravin::part_rows(list_.size(), part, parts);
  }
  // Each pair once, i < j.
  target_span targets_of(int32_t row) const override { return {int64_t{row} + 1, list_.size()}; }
  uint64_t pairs(const row_range& rows) const override {
    // Summed row by row since each span is one shorter than the last: for 5 lines, rows [0, 2)
    // give 4 + 3 = 7. The last row's span is {5, 5}, which is empty and adds 0.
    uint64_t total = 0;
    for (int32_t i = rows.first; i < rows.last; ++i) total += targets_of(i).size();
    return total;
  }
  kernel_calibration choose_kernels(const kernel_request& request, int32_t cutoff, const row_range& rows,
                                    int32_t threads) const override {
    return kestravin::choose_kernels(request, list_.strings(), nullptr, cutoff, pairs(rows), threads);
  }
  owned_plan make_plan(int32_t cutoff, const plan_options& options) const override {
    return kestravin::make_plan(list_.strings(), nullptr, cutoff, options);
  }
  const tir_list& targets() const override { return list_; }
  std::string filters_never_met(const edge_filters& filters) const override {
    return filters_never_met_square(filters, list_);
  }
  run_identity identify(const run_config& config) const override { return kestravin::identify(config, list_, nullptr); }
  void prepare(row_sink&) override {}
  const library_nodes* nodes_of(const row_range&) override { return nullptr; }
  void summarize(run_summary&) const override {}

 private:
  const tir_list& list_;
};

// Owns the library, while prepare() and nodes_of() hand out plain pointers into this object. It
// must therefore outlive their use by the sink and the node table; run_state declares the kind
// before the sink, so it is destroyed after it.
class library_kind final : public run_kind {
 public:
  library_kind(const tir_list& list, tir_list library, int32_t best, bool count_hits)
      : list_(list), library_(std::move(library)), best_(best) {
    // Sized from the member library_, since the parameter has been moved from by now. Without
    // counting, hits_ stays null, and that null is what the sink and the node table receive.
    if (count_hits) hits_ = std::make_unique<hit_counts>(list_.size(), library_.size());
  }
  // Every row has as many pairs, so the slices are even in rows.
  row_range part_rows(int32_t part, int32_t parts) const override {
    const int32_t n = list_.size();
    // Parts count from 1, and each ends where the next starts, so no row is lost or shared. With n
    // = 10 and 3 parts the borders are 0, 3, 6 and 10. The product is taken in 64 bits because n *
    // k can exceed 32.
    auto start_of = [&](int64_t k) { return static_cast<int32_t>(static_cast<int64_t>(n) * k / parts); };
    return {n, start_of(part - 1), start_of(part)};
  }
  // Every record, whatever the row.
  target_span targets_of(int32_t) const override { return {0, library_.size()}; }
  uint64_t pairs(const row_range& rows) const override {
    // Both factors are widened before multiplying: 100000 rows against 50000 records make
    // 5000000000 pairs, more than 32 bits hold.
    return static_cast<uint64_t>(rows.last - rows.first) * static_cast<uint64_t>(library_.size());
  }
  // The sample's rows are lines of the list, their batches and pairs records
  // of the library.
  kernel_calibration choose_kernels(const kernel_request& request, int32_t cutoff, const row_range& rows,
                                    int32_t threads) const override {
    const code_strings records = library_.strings();
    return kestravin::choose_kernels(request, list_.strings(), &records, cutoff, pairs(rows), threads);
  }
  owned_plan make_plan(int32_t cutoff, const plan_options& options) const override {
    // This view is a local, so its address is good only until the call returns; a plan that
    // outlives the call may not hold that pointer.
    const code_strings records = library_.strings();
    return kestravin::make_plan(list_.strings(), &records, cutoff, options);
  }
  const tir_list& targets() const override { return library_; }
  std::string filters_never_met(const edge_filters& filters) const override {
    return filters_never_met_library(filters, list_, library_);
  }
  run_identity identify(const run_config& config) const override {
    return kestravin::identify(config, list_, &library_);
  }
  void prepare(row_sink& sink) override { sink.against(&library_, best_, hits_.get()); }
  const library_nodes* nodes_of(const row_range& part) override {
    // Refilled on every call, so a pointer from an earlier call then shows the newer part's rows.
    nodes_ = {&library_, hits_.get(), part.first, part.last};
    return &nodes_;
  }
  void summarize(run_summary& summary) const override {
    summary.kind_keys = {{"library_lines", std::to_string(library_.size())}, {"best", std::to_string(best_)}};
  }

 private:
  const tir_list& list_;
  const tir_list library_;
  const int32_t best_;
  std::unique_ptr<hit_counts> hits_;  // with --nodes
  library_nodes nodes_{};
};

}  // namespace

// Without --against the optional stays empty, which kind_of() takes as a square run. With it,
// emplace() fills the optional before loading, so after a failure it still holds a value and only
// the status tells.
int read_library(const run_config& config, std::optional<tir_list>& library) {
  if (config.against.empty()) return -1;
  // By the list's rules.
  if (const int status = load_library(config.against, library.emplace(), nullptr, config.strict); status >= 0) return status;
  if (config.labels)
    if (const int status = check_labels(config.against, *library); status >= 0) return status;
  return -1;
}

std::unique_ptr<run_kind> kind_of(const run_config& config, const tir_list& list, std::optional<tir_list> library) {
  if (!library) return square_run(list);
  return library_run(list, std::move(*library), config.best, !config.nodes.empty());
}

std::unique_ptr<run_kind> square_run(const tir_list& list) { return std::make_unique<square_kind>(list); }

std::unique_ptr<run_kind> library_run(const tir_list& list, tir_list library, int32_t best, bool count_hits) {
  return std::make_unique<library_kind>(list, std::move(library), best, count_hits);
}

}  // namespace kestravin
