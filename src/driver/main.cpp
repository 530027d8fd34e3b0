// A run of Kestravin, from the command line to the exit status.
#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "compare/calibrate.h"
#include "compare/engine/engine.h"
#include "compare/kernels/registry.h"
#include "cpus.h"
#include "memory.h"
#include "messages.h"
#include "node_files.h"
#include "options.h"
#include "output.h"
#include "parts.h"
#include "progress.h"
#include "same_file.h"
#include "resume.h"
#include "scheduler.h"
#include "signals.h"
#include "stats.h"
#include "tir_list.h"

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

  // 5. The edge list. The list was read, so it exists: an edge list (or a
  // link to one) that is the same file would destroy it, so nothing is
  // opened for writing then.
  for (const std::string& path : {config.output, config.stats})
    if (same_file(config.input, path)) {
      say("can't write " + path + ": it is the input file\n");
      return 1;
    }

  // With --resume what an earlier run wrote is checked
  // against rows scored now, so the plan comes first.
  row_range rows{list.size(), 0, 0};
  part_rows(rows.n, config.part, config.parts, rows.first, rows.last);
  plan_options options;
  options.row_limit = rows.last;
  // 5a. The kernels: measured on the list itself when the run is long.
  const int32_t threads = config.threads == 0 ? usable_cpus() : config.threads;
  const kernel_calibration kernels =
      choose_kernels({list.codes.data(), list.offsets.data(), rows.n, config.cutoff}, rows.pairs(), threads);
  options.choice = kernels.choice;
  static const pair_plan* plan = nullptr;  // lives as long as the process, like the workers
  static edge_output out;
  std::string error;
  if (config.resume) {
    plan = make_plan(list.codes.data(), list.offsets.data(), rows.n, config.cutoff, options);
    if (const int status = resume_output(config.output, *plan, config.cutoff, rows, out); status >= 0) return status;
  } else if (!out.open(config.output, error)) {
    say(error + "\n");
    return 1;
  }
  guard_output(out);
  if (same_file(config.output, config.stats)) {
    say("can't write " + config.stats + ": it is the edge list\n");
    return 1;
  }
  // 5b. Node table, family table, names in the edges.
  static node_files nodes;
  if (!nodes.open(config, list, error)) {
    say(error + "\n");
    return 1;
  }

  // 6. The rows of this part, scored on the threads asked for.
  if (!plan) plan = make_plan(list.codes.data(), list.offsets.data(), rows.n, config.cutoff, options);
  static std::atomic<uint64_t> pairs_done{0};
  bool written;
  {
    ticker progress(pairs_done, rows.pairs(), out, progress_for(config.quiet, config.progress));
    written = score_rows(*plan, rows, threads, out, pairs_done);
    if (written) progress.finished();
  }

  // 7. Everything on disk, or the reason why not (the file then cut back to
  // its last whole line).
  if (!out.finish(error)) {  // a failed write is reported here, whoever met it
    say(error + "\n");
    return 1;
  }
  if (!nodes.finish(error)) {
    say(error + "\n");
    return 1;
  }

  // 8. The summary, once the edge list is complete.
  if (!config.stats.empty()) {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run_summary summary = summarize(config, threads, list.size(), rows.pairs(), wall);
    record_kernels(summary, kernels);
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
