// A run of Kestravin, from the command line to the exit status.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "compare/calibrate.h"
#include "compare/engine/engine.h"
#include "compare/kernels/registry.h"
#include "driver/cli/options.h"
#include "driver/io/hit_counts.h"
#include "driver/io/memory.h"
#include "driver/io/messages.h"
#include "driver/io/node_files.h"
#include "driver/io/output.h"
#include "driver/io/run_record.h"
#include "driver/io/same_file.h"
#include "driver/io/tir_list.h"
#include "driver/run/cpus.h"
#include "driver/run/parts.h"
#include "driver/run/progress.h"
#include "driver/run/resume.h"
#include "driver/run/row_sink.h"
#include "driver/run/scheduler.h"
#include "driver/run/signals.h"
#include "driver/run/stats.h"

namespace kestravin {
namespace {

int run(int argc, char** argv) {
  std::set_new_handler(out_of_memory);
  const auto started = std::chrono::steady_clock::now();

  // 1. The command line; help, version and syntax errors end here.
  const parsed_options parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.status >= 0) {
    say(parsed.message);
    return parsed.status;
  }
  const run_config& config = parsed.config;
  route_messages(config.output);

  // 2. A kernel forced by the environment must exist and run here.
  if (const std::string problem = forced_kernel_problem(); !problem.empty()) {
    say(problem + "\n");
    return 1;
  }

  // 3. From here a stop signal ends the run, the edge list cut back to
  // whole lines first.
  watch_stop_signals();

  // 4. The list, read in full before anything is written.
  tir_list list;
  if (const int status = load_list(config.input, list); status >= 0) return status;
  if (config.labels)
    if (const int status = check_labels(config.input, list); status >= 0) return status;
  // 4a. With --against, the library too, by the same rules.
  const bool cross = !config.against.empty();
  static tir_list library;  // lives as long as the process, like the plan that reads it
  if (cross) {
    if (const int status = load_library(config.against, library); status >= 0) return status;
    if (config.labels)
      if (const int status = check_labels(config.against, library); status >= 0) return status;
  }
  auto clash_of = [&](const std::vector<written_file>& written) {
    return cross ? write_clash(config.input, config.against, written) : write_clash(config.input, written);
  };

  // 5. The edge list. The list was read, so it exists: a file of this run
  // that is the input (or a link to it) would destroy it, and two files of
  // the run that are one would mix, so nothing is opened for writing then.
  const std::vector<written_file> files = written_files(config);
  if (const std::string clash = clash_of(files); !clash.empty()) {
    say(clash + "\n");
    return 1;
  }
  const std::string record = has_record(config) ? record_path(config.output) : "";
  const run_identity identity = cross ? identify(config, list, library) : identify(config, list);

  // With --resume what an earlier run wrote is checked
  // against rows scored now, so the plan comes first.
  row_range rows = cross ? cross_part_rows(list.size(), library.size(), config.part, config.parts)
                         : part_rows(list.size(), config.part, config.parts);
  const row_range part = rows;  // --resume moves rows.first past the rows kept
  const uint64_t part_pairs = rows.pairs();
  plan_options options;
  options.row_limit = rows.last;
  // 5a. The kernels: measured on the list itself (against the library's
  // records in a run against one) when the run is long.
  const int32_t threads = config.threads == 0 ? usable_cpus() : config.threads;
  const run_lines of_list{list.codes.data(), list.offsets.data(), rows.n, config.cutoff};
  const kernel_calibration kernels =
      cross ? choose_cross_kernels(of_list, {library.codes.data(), library.offsets.data(), library.size(), config.cutoff},
                                   rows.pairs(), threads)
            : choose_kernels(of_list, rows.pairs(), threads);
  options.choice = kernels.choice;
  options.chooser = kernels.chooser;
  static const pair_plan* plan = nullptr;  // lives as long as the process, like the workers
  static edge_output out;
  std::string error;
  resumed earlier;
  static row_sink sink(config.labels ? &list : nullptr);  // lives as long as the process, like the workers
  static std::unique_ptr<hit_counts> hits;  // --nodes with --against: the node table's last column
  if (cross) {
    if (!config.nodes.empty()) hits = std::make_unique<hit_counts>(list.size(), library.size());
    sink.against(&library, config.best, hits.get());
  }
  if (config.identity || config.filters.any()) {
    // Row i is the list's line i; an edge's j is the list's line j in a
    // square run, the library's record j in a run against it.
    const code_strings strings{list.codes.data(), list.offsets.data()};
    const code_strings targets = cross ? code_strings{library.codes.data(), library.offsets.data()} : strings;
    sink.figure_edges(strings, targets, config.identity, config.filters);
  }
  auto make = [&] {
    return cross ? make_cross_plan(list.codes.data(), list.offsets.data(), rows.n, library.codes.data(),
                                   library.offsets.data(), library.size(), config.cutoff, options)
                 : make_plan(list.codes.data(), list.offsets.data(), rows.n, config.cutoff, options);
  };
  if (config.resume) {
    plan = make();
    if (const int status =
            resume_output(config.output, record, identity, *plan, config.cutoff, rows, sink, out, earlier);
        status >= 0)
      return status;
  } else if ((!record.empty() && !remove_record(record, error)) || !out.open(config.output, error)) {
    // The older record goes first: a record never outlives the file it describes.
    say(error + "\n");
    return 1;
  }
  guard_output(out);
  // Now that the edge list exists, a link to it is known by its inode too.
  if (const std::string clash = clash_of(files); !clash.empty()) {
    say(clash + "\n");
    return 1;
  }
  // The record, before the first edge line of this run. It serves only a
  // later --resume: when it cannot be written (a full disk, a file size
  // limit) the run goes on, and its file, having no record, will not be
  // resumed. The older one is gone either way.
  std::string unrecorded;  // why not, which changes nothing
  if (!record.empty() && !earlier.record_kept) write_atomically(record, record_text(identity, -1), unrecorded);
  // 5b. Node table, family table, names in the edges.
  static node_files nodes;
  if (cross ? !nodes.open_cross(config, list, library, hits.get(), part.first, part.last, error)
            : !nodes.open(config, list, error)) {
    say(error + "\n");
    return 1;
  }
  sink.join_into(nodes.forest());

  // 6. The rows of this part, scored on the threads asked for.
  if (!plan) plan = make();
  static std::atomic<uint64_t> pairs_done{0};
  bool written;
  {
    edge_output::flusher flushing(out);
    ticker progress(pairs_done, rows.pairs(), sink.tally(), progress_for(config.quiet, config.progress));
    written = score_rows(*plan, rows, threads, sink, out, pairs_done);
    if (written) progress.finished();
  }

  // 7. Everything on disk, or the reason why not (the file then cut back to
  // its last whole line).
  if (!out.finish(error)) {  // a failed write is reported here, whoever met it
    say(error + "\n");
    return 1;
  }
  sink.tally().file_bytes = static_cast<uint64_t>(out.size());
  sink.tally().text_bytes = static_cast<uint64_t>(out.text_size());
  if (!nodes.finish(error)) {
    say(error + "\n");
    return 1;
  }

  // The record says the run ended, and how long its file is then.
  // Unmarked, it still says "running", and a later --resume checks the
  // file and scores the rows after its last edge again.
  struct stat st;
  if (!record.empty() && !earlier.complete && ::stat(config.output.c_str(), &st) == 0)
    write_atomically(record, record_text(identity, st.st_size), unrecorded);

  // 8. The summary, once the edge list is complete: the whole part's
  // counts, what an earlier run wrote included, and what this process added.
  if (!config.stats.empty()) {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run_summary summary =
        summarize(config, threads, list.size(), part_pairs, rows.pairs() + earlier.tail_pairs, wall, sink.tally());
    record_kernels(summary, settled(kernels));
    summary.cross = cross;
    summary.library_lines = library.size();
    summary.best = config.best;
    if (!write_atomically(config.stats, summary_json(summary), error)) {
      say(error + "\n");
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace kestravin

int main(int argc, char** argv) {
  try {
    return kestravin::run(argc, argv);
  } catch (const std::bad_alloc&) {
    kestravin::out_of_memory();
  }
}
