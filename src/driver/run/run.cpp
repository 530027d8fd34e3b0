#include "driver/run/run.h"

#include <optional>
#include <utility>

#include "compare/dispatch/registry.h"
#include "driver/io/messages.h"
#include "driver/io/same_file.h"
#include "driver/run/cpus.h"
#include "driver/run/progress.h"
#include "driver/run/resume.h"
#include "driver/run/scheduler.h"
#include "driver/run/signals.h"
#include "driver/run/stats.h"

namespace kestravin {

int read_inputs(const run_config& config, run_inputs& inputs) {
  if (const int status = load_list(config.input, inputs.list, nullptr, config.strict, config.lays_out_families()); status >= 0) return status;
  if (config.labels)
    if (const int status = check_labels(config.input, inputs.list); status >= 0) return status;
  return read_library(config, inputs.library);
}

run::run(const run_config& config, run_inputs inputs, std::vector<written_file> written, bool recorded)
    : state_(config, std::move(inputs.list)), written_(std::move(written)) {
  run_state& s = state_;
  s.kind = kind_of(config, s.list, std::move(inputs.library));
  if (recorded && config.edge_list) s.record = record_path(config.output);
}

run::~run() { release_output(state_.out); }

void run::send_edges_to(edge_receiver* receiver) { state_.sink.send_to(receiver); }

// A record that cannot be written (a full disk, a file size limit) changes
// nothing but a later --resume: the run goes on. Called from the flusher's
// thread too, while the rows are scored.
void run::write_record(const record_state& state, bool durable) const {
  std::string ignored;
  write_atomically(state_.record, record_text(state_.identity, state), ignored, durable);
}

void run::tell(const std::string& text) const {
  if (hear_)
    hear_(text);
  else
    say(text);
}

bool run::say_if(bool failed) {
  if (failed) tell(error_ + "\n");
  return failed;
}

// The list was read, so it exists: a file of this run that is the input
// (or a link to it) would destroy it, and two files of the run that are one
// would mix.
std::string run::clash() const { return write_clash(state_.config.input, state_.config.against, written_); }

// The record, before the first edge line of this run. It serves only a
// later --resume: when it cannot be written (a full disk, a file size
// limit) the run goes on, and its file, having no record, will not be
// resumed. The older one is gone either way.
void run::start_record() {
  run_state& s = state_;
  if (s.record.empty()) return;
  if (!record_kept_) write_record({false, 0, s.out.last_checkpoint().digest}, true);
  // While the rows go, the record follows the file's checkpoints. The
  // edge list itself is not synced to the disk either: after a crash of
  // the machine a checkpoint may vouch for bytes the disk lost, and the
  // resume is then refused, never wrong.
  s.out.on_checkpoint([this](const edge_output::checkpoint& c) { write_record({false, c.bytes, c.digest}, false); });
}

int run::open() {
  run_state& s = state_;
  const run_config& config = s.config;
  // Nothing is opened for writing while a file of the run clashes.
  if (const std::string problem = clash(); !problem.empty()) {
    tell(problem + "\n");
    return 1;
  }
  if (config.edge_list) s.identity = s.kind->identify(config);  // the record's, and --resume's
  // With --resume what an earlier run wrote is checked against rows scored
  // now, so the plan comes first.
  s.rows = s.part = s.kind->part_rows(config.part, config.parts);
  options_.row_limit = s.rows.last;
  options_.strand = config.strand;
  options_.filters = bound_filters(config.filters);
  options_.count_cuts = !config.stats.empty();  // only the summary reads them
  options_.ends = config.ends;
  // The kernels: measured on the run's own pairs when the run is long.
  s.threads = config.threads == 0 ? usable_cpus() : config.threads;
  s.kernels = s.kind->choose_kernels(config.kernels, config.cutoff, s.rows, s.threads);
  options_.kernels = s.kernels.rows();
  s.kind->prepare(s.sink);
  // Row i is the list's line i, an edge's j a line of what the kind scores
  // against.
  if (config.identity || config.filters.any())
    s.sink.figure_edges(s.list.strings(), s.kind->targets().strings(), *s.kernels.chooser, config.identity,
                        config.filters, config.ends);
  if (!config.edge_list) {
    // The receiver takes the rows, and nothing is written of them.
    s.sink.without_lines();
  } else if (config.resume) {
    s.plan = s.kind->make_plan(config.cutoff, options_);
    if (const int status = resume(); status >= 0) return status;
  } else if (say_if((!s.record.empty() && !remove_record(s.record, error_)) || !s.out.open(config.output, error_))) {
    // The older record goes first: a record never outlives the file it describes.
    return 1;
  }
  if (config.edge_list) guard_output(s.out);
  // Now that the edge list exists, a link to it is known by its inode too.
  if (const std::string problem = clash(); !problem.empty()) {
    tell(problem + "\n");
    return 1;
  }
  start_record();
  // Node table, family table, names in the edges.
  if (say_if(!s.nodes.open(config, s.list, s.kind->nodes_of(s.part), error_))) return 1;
  s.sink.join_into(s.nodes.forest());
  s.sink.keep_into(s.nodes.kept());
  // A filter no pair can pass leaves an empty edge list: valid, but worth
  // a word before the run spends its time, once it is sure to spend it (a
  // run refused, or that cannot write, has its one message).
  // In the overlap the coverage is of the shorter line, which any pair of
  // lines can reach: only the aligned columns are bounded by the lengths.
  edge_filters by_lengths = config.filters;
  if (config.ends == end_rule::free) by_lengths.coverage = false;
  if (const std::string note = s.kind->filters_never_met(by_lengths); !note.empty()) tell(note + "\n");
  return -1;
}

// What resume_output decided, applied: the file opened afresh, or kept
// and continued with the rest of the row its lines end in.
int run::resume() {
  run_state& s = state_;
  const std::string& path = s.config.output;
  kept_output kept;
  const resume_request asked{path, s.record, s.identity, *s.plan, *s.kind, s.rows, s.config.cutoff, s.config.identity};
  if (say_if(resume_output(asked, s.sink, kept, error_) >= 0)) return 1;
  if (kept.how == kept_output::start::no_file && say_if(!remove_record(s.record, error_))) return 1;
  if (kept.how != kept_output::start::kept) return say_if(!s.out.open(path, error_)) ? 1 : -1;
  record_kept_ = kept.record_kept;
  complete_ = kept.complete;
  tail_pairs_ = kept.tail_pairs;
  if (say_if(!s.out.adopt(kept.fd.release(), path, kept.bytes, error_, &kept.digest))) return 1;
  s.sink.count_kept(kept.same, kept.diff);
  s.rows.first = kept.first_row;
  if (kept.tail_row >= 0) {
    std::string tail;
    s.sink.count_dropped(kept.tail_dropped_same, kept.tail_dropped_diff);
    s.sink.take(tail, kept.tail_row, kept.tail);
    if (!tail.empty()) s.out.write(s.out.add_row(std::move(tail)));
    if (s.out.failed()) {
      s.out.finish(error_);  // cuts the file back to its last whole line
      return say_if(true) ? 1 : -1;
    }
  }
  resumed_ = resumed_text(kept, s.part.first);  // said once the run goes on to score
  return -1;
}

int run::score() {
  run_state& s = state_;
  if (s.stopped) return 1;
  if (!s.plan) s.plan = s.kind->make_plan(s.config.cutoff, options_);
  // What a resume kept, once the run is sure to go on; --quiet says nothing.
  if (!s.config.quiet && complete_) tell("already complete: nothing to score\n");
  if (!s.config.quiet && !resumed_.empty()) tell(resumed_ + "\n");
  if (!complete_) {
    std::optional<edge_output::flusher> flushing;
    if (s.config.edge_list) flushing.emplace(s.out);
    ticker progress(s.pairs_done, s.kind->pairs(s.rows), s.sink.tally(), progress_for(s.config.quiet, s.config.progress));
    edge_output* out = s.config.edge_list ? &s.out : nullptr;
    if (score_rows(*s.plan, *s.kind, s.rows, s.threads, s.sink, out, s.pairs_done, s.stopped) && !s.stopped)
      progress.finished();
  }
  s.out.on_checkpoint(nullptr);  // the flusher that called it is gone
  if (s.stopped) return 1;
  return -1;  // a failed write is reported by finish(), whoever met it
}

int run::finish(std::chrono::steady_clock::time_point started) {
  run_state& s = state_;
  const run_config& config = s.config;
  // Everything on disk, or the reason why not (the file then cut back to
  // its last whole line).
  if (s.config.edge_list && say_if(!s.out.finish(error_))) return 1;
  s.sink.tally().file_bytes = static_cast<uint64_t>(s.out.size());
  s.sink.tally().text_bytes = static_cast<uint64_t>(s.out.text_size());
  if (say_if(!s.nodes.finish(error_))) return 1;

  // The record says the run ended, with the whole file's length and
  // digest. Unmarked, it still says "running" with its last checkpoint, and
  // a later --resume checks the file and scores the rows after it again.
  if (!s.record.empty() && !complete_) {
    const edge_output::checkpoint whole = s.out.last_checkpoint();
    write_record({true, whole.bytes, whole.digest}, true);
  }

  // The summary, once the edge list is complete: the whole part's counts,
  // what an earlier run wrote included, and what this process added.
  if (config.stats.empty()) return -1;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run_summary summary = summarize(config, s.threads, s.list.size(), s.kind->pairs(s.part),
                                  s.kind->pairs(s.rows) + tail_pairs_, wall, s.sink.tally());
  record_kernels(summary, settled(s.kernels));
  s.kind->summarize(summary);
  summary.best = config.best;
  if (s.plan) {
    const bound_cuts cuts = cuts_of(*s.plan);
    summary.cut_identity = cuts.identity;
    summary.cut_coverage = cuts.coverage;
    summary.cut_aligned = cuts.aligned;
  }
  if (const family_summary& f = s.nodes.summary(); f.given) {
    summary.family_keys.emplace_back("min_family_size", std::to_string(f.min_size));
    summary.family_keys.emplace_back("families", std::to_string(f.families));
    summary.family_keys.emplace_back("family_members", std::to_string(f.members));
    std::string conflicts = "{";
    for (const auto& [family, members] : f.conflicts)
      conflicts += (conflicts.size() > 1 ? ", \"" : "\"") + std::to_string(family) + "\": " + std::to_string(members);
    if (f.strands) summary.family_keys.emplace_back("family_strand_conflicts", conflicts + "}");
  }
  return say_if(!write_atomically(config.stats, summary_json(summary), error_)) ? 1 : -1;
}

}  // namespace kestravin
