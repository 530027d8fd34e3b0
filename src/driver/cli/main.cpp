// A run of Kestravin, from the command line to the exit status.
#include <chrono>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "compare/dispatch/registry.h"
#include "driver/cli/options.h"
#include "driver/io/memory.h"
#include "driver/io/messages.h"
#include "driver/run/run.h"
#include "driver/run/run_files.h"
#include "driver/run/signals.h"

namespace kestravin {
namespace {

int run_command(int argc, char** argv) {
  std::set_new_handler(out_of_memory);
  const auto started = std::chrono::steady_clock::now();

  // 1. The command line; help, version and syntax errors end here.
  const parsed_options parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.status >= 0) {
    say(parsed.message);
    return parsed.status;
  }
  run_config config = parsed.config;
  // The inputs must be two files that can each be read: refused as the
  // command line is, before anything is said on the message stream.
  if (const std::string problem = inputs_problem(config); !problem.empty()) {
    say(problem + "\n" + syntax_lines);
    return 255;
  }
  route_messages(config.output);
  if (!parsed.note.empty()) say(parsed.note);  // a cut-off word that is not a clean integer, as read

  // 2. What the environment asks of the kernels, read here once; a kernel
  // it forces must exist and run here.
  config.kernels = kernel_request_from_environment();
  if (const std::string problem = forced_kernel_problem(config.kernels); !problem.empty()) {
    say(problem + "\n");
    return 1;
  }

  // 3. From here a stop signal ends the run, the edge list cut back to
  // whole lines first.
  watch_stop_signals();

  // 4. The list, and with --against the library, read in full before
  // anything is written.
  run_inputs inputs;
  if (const int status = read_inputs(config, inputs); status >= 0) return status;

  // 5. The run, until this function returns (run.h). Its files are checked
  // against those it reads, its rows planned and its kernels chosen; the
  // edge list is opened, or an earlier one kept (--resume).
  run r(config, std::move(inputs), written_files(config), has_record(config));
  if (const int status = r.open(); status >= 0) return status;
  // 6. The rows of this part, scored on the threads asked for.
  if (const int status = r.score(); status >= 0) return status;
  // 7. Everything on disk, the record marked complete, and the summary.
  const int status = r.finish(started);
  return status >= 0 ? status : 0;
}

}  // namespace
}  // namespace kestravin

int main(int argc, char** argv) {
  try {
    return kestravin::run_command(argc, argv);
  } catch (const std::bad_alloc&) {
    kestravin::out_of_memory();
  }
}
