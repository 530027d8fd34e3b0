// The command-line grammar, turned into a configuration without touching
// anything: no output, no files (what the run will make of its files is
// run/run_files.h).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "driver/io/run_config.h"

namespace kestravin {

struct parsed_options {
  // -1 to go on with `config`; otherwise end now with this status after
  // printing `message` (help, version, or a syntax error).
  int status = -1;
  std::string message;
  // With a run to go on: a line for the message stream, or "" (a cut-off
  // word read otherwise than it reads, see cutoff_note).
  std::string note;
  run_config config;
};

struct option_spec;

// What an option sets and what its value may be. Each kind reads the text
// the command line gives into its field, refusing what the field cannot
// hold, and checks a value already in a configuration by the same rule; a
// refusal is its first line (status 255 on the command line), "" when
// none. A new option of a known kind is one row of the table; a new kind is
// one of these and its place in `option_value`.
namespace option_kind {
// The grammar's own words (--help, --version, --): they set nothing.
struct none {
  std::string read(const option_spec&, const std::string&, run_config&) const { return ""; }
  std::string check(const option_spec&, const run_config&) const { return ""; }
};
// A switch: on when given.
struct flag {
  bool run_config::*field;
  std::string read(const option_spec& o, const std::string& text, run_config& c) const;
  std::string check(const option_spec&, const run_config&) const { return ""; }
};
// A thread count, 0 (every CPU) to `most`.
struct threads {
  int32_t run_config::*field;
  int32_t most;
  std::string read(const option_spec& o, const std::string& text, run_config& c) const;
  std::string check(const option_spec& o, const run_config& c) const;
};
// A positive count K; 0 in the configuration stands for none given.
struct k {
  int32_t run_config::*field;
  std::string read(const option_spec& o, const std::string& text, run_config& c) const;
  std::string check(const option_spec& o, const run_config& c) const;
};
// A whole number of `unit`, 0 or more, for a filter turned on by `given`.
struct count {
  int64_t edge_filters::*field;
  bool edge_filters::*given;
  const char* unit;  // "columns"
  std::string read(const option_spec& o, const std::string& text, run_config& c) const;
  std::string check(const option_spec& o, const run_config& c) const;
};
// A decimal from 0 to 1, held exactly, for a filter turned on by `given`.
struct fraction {
  decimal_fraction edge_filters::*field;
  bool edge_filters::*given;
  std::string read(const option_spec& o, const std::string& text, run_config& c) const;
  std::string check(const option_spec& o, const run_config& c) const;
};
// A file name; "" is refused when `required`, and otherwise leaves the
// file unwritten, as when the option is not given.
struct path {
  std::string run_config::*field;
  bool required;
  std::string read(const option_spec& o, const std::string& text, run_config& c) const;
  std::string check(const option_spec&, const run_config&) const { return ""; }
};
// A strand rule, by its word: "first" or "best".
struct strand {
  strand_rule run_config::*field;
  std::string read(const option_spec& o, const std::string& text, run_config& c) const;
  std::string check(const option_spec& o, const run_config& c) const;
};
// The alignment's end rule, by its word: "global" or "free".
struct ends {
  end_rule run_config::*field;
  std::string read(const option_spec& o, const std::string& text, run_config& c) const;
  std::string check(const option_spec& o, const run_config& c) const;
};
// K/N, 1 <= K <= N: run_config::part and parts, and part_given.
struct part {
  std::string read(const option_spec& o, const std::string& text, run_config& c) const;
  std::string check(const option_spec& o, const run_config& c) const;
};
}  // namespace option_kind

using option_value = std::variant<option_kind::none, option_kind::flag, option_kind::threads, option_kind::k,
                                  option_kind::count, option_kind::fraction, option_kind::path, option_kind::strand,
                                  option_kind::part, option_kind::ends>;

// One row of the option table, from which the parser, the checks and
// --help are made (and against which the manual and the man page are
// checked).
struct option_spec {
  const char* name;        // "--threads"
  const char* short_name;  // "-t", or null
  const char* value;       // what it takes ("N", "FILE"), also as --name=VALUE; null: a switch
  enum { sets, shows_help, shows_version, ends_options } action;
  option_value sets_field;  // the field it sets and its kind (none unless `sets`)
  const char* noun;         // what a refusal calls the value ("thread count"), or null
  const char* help;         // its lines in --help, '\n' between them
};
const option_spec* option_table_begin();
const option_spec* option_table_end();
// "-t N, --threads N, --threads=N": every form, as --help shows them.
std::string option_forms(const option_spec& option);
std::string help_text();

// `args` are the arguments after the program's name.
parsed_options parse_options(const std::vector<std::string>& args);

// Reads `text` into `config` as the value of the option named `name`
// ("--best"), as the command line reads it: "" or the refusal's first line.
// For a caller that has an option's value as text without a command line.
std::string read_option(const std::string& name, const std::string& text, run_config& config);

// Whether `config` may run: every option's value by its kind's rule, then
// the pairs of options that exclude or need each other. "" or the refusal's
// first line. The command line's and the Python module's one check.
std::string check(const run_config& config);

// atoi-like: leading white space, optional sign, digits up to the first other
// byte, none gives 0; values past the 32-bit range saturate.
int32_t parse_cutoff(const char* text);
// "note: cut-off 'WORD' read as N\n" when `word` is not a clean integer
// (leading white space and a sign allowed): no digits, a byte after them,
// or a value past the 32-bit range; "" when it is one.
std::string cutoff_note(const std::string& word);

}  // namespace kestravin
