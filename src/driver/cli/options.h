// The command-line grammar, turned into a configuration without touching
// anything: no output, no files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/io/run_config.h"

namespace kestravin {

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

// One row of the option table, from which both the parser and --help are
// made (and against which the manual and the man page are checked).
struct option_spec {
  const char* name;        // "--threads"
  const char* short_name;  // "-t", or null
  const char* value;       // what it takes ("N", "FILE"), also as --name=VALUE; null: a switch
  // Sets the option's part of the configuration from its value ("" for a
  // switch); returns "" or the first line of the refusal (status 255).
  std::string (*apply)(const std::string& value, run_config& config);
  enum { sets, shows_help, shows_version, ends_options } action;
  const char* help;  // its lines in --help, '\n' between them
};
const option_spec* option_table_begin();
const option_spec* option_table_end();
// "-t N, --threads N, --threads=N": every form, as --help shows them.
std::string option_forms(const option_spec& option);
std::string help_text();

// `args` are the arguments after the program's name.
parsed_options parse_options(const std::vector<std::string>& args);

// atoi-like: leading white space, optional sign, digits up to the first other
// byte, none gives 0; values past the 32-bit range saturate.
int32_t parse_cutoff(const char* text);

}  // namespace kestravin
