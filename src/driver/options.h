// The command-line grammar, turned into a configuration without touching
// anything: no output, no files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestravin {

struct run_config {
  std::string input, output;
  int32_t cutoff = 5;
  int32_t threads = 1;  // 0: every CPU this process may use
  int32_t part = 1, parts = 1;
  bool quiet = false;     // silences both kinds of progress
  bool progress = false;  // progress lines on standard error, terminal or not
  std::string stats;      // where to write the run summary; empty: nowhere
  // Node naming and families (node_files.h): empty paths write nothing.
  std::string nodes, families;
  bool labels = false;
  bool resume = false;    // keep what an earlier run of the same list wrote
};

// A file the run writes, and what a message calls it when another file the
// run reads or writes would be the same one.
struct written_file {
  std::string path;
  const char* role;  // "the edge list", "the run record", ...
};
// Every file the run may write, the edge list first. A plain edge list that
// is (or will be) a regular file has a run record beside it (run_record.h);
// a compressed one, a pipe or a device has none, since none can be resumed,
// nor has one named under /dev or /proc (standard output redirected).
// Looks at the output's type only; opens nothing.
std::vector<written_file> written_files(const run_config& config);
bool has_record(const run_config& config);

struct parsed_options {
  // -1 to go on with `config`; otherwise end now with this status after
  // printing `message` (help, version, or a syntax error).
  int status = -1;
  std::string message;
  run_config config;
};

// `args` are the arguments after the program's name.
parsed_options parse_options(const std::vector<std::string>& args);

// atoi-like: leading white space, optional sign, digits up to the first other
// byte, none gives 0; values past the 32-bit range saturate.
int32_t parse_cutoff(const char* text);

}  // namespace kestravin
