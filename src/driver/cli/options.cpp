#include "driver/cli/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "driver/io/compress.h"
#include "driver/io/messages.h"
#include "driver/io/run_record.h"

namespace kestravin {

namespace {

bool parse_count(const std::string& text, int64_t limit, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= limit;
}

parsed_options stop(int status, const std::string& message) {
  parsed_options r;
  r.status = status;
  r.message = message;
  return r;
}

// An option with a value: "-t N", "--threads N" or "--threads=N".
bool takes_value(const std::string& arg, const char* short_name, const std::string& long_name) {
  return (short_name && arg == short_name) || arg == long_name || arg.rfind(long_name + "=", 0) == 0;
}

// The value of the option at args[k], attached after '=' or the next
// argument (then k moves past it); false when there is none.
bool value_of(const std::vector<std::string>& args, size_t& k, const std::string& long_name, std::string& value) {
  const std::string& arg = args[k];
  if (arg.size() > long_name.size() && arg.compare(0, long_name.size() + 1, long_name + "=") == 0) {
    value = arg.substr(long_name.size() + 1);
    return true;
  }
  if (k + 1 >= args.size()) return false;
  value = args[++k];
  return true;
}

// Do two input names stand for one stream that can be read only once: one
// pipe or socket, or standard input ("-") and another name of it? A regular
// file named twice is read twice, from its start each time.
bool one_stream(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  auto look = [](const std::string& path, struct stat& st) {
    return path == "-" ? ::fstat(0, &st) == 0 : ::stat(path.c_str(), &st) == 0;
  };
  if (a == "-" && b == "-") return true;
  if (!look(a, sa) || !look(b, sb) || sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino) return false;
  // A device such as /dev/null reads alike each time it is opened; a
  // terminal does not, and only standard input is one here.
  return S_ISFIFO(sa.st_mode) || S_ISSOCK(sa.st_mode) || (S_ISCHR(sa.st_mode) && (a == "-" || b == "-"));
}

parsed_options bad(const std::string& what) { return stop(255, what + "\n" + syntax_lines); }

}  // namespace

parsed_options parse_options(const std::vector<std::string>& args) {
  parsed_options r;
  run_config& config = r.config;
  std::vector<std::string> positional;
  bool options_done = false;
  bool part_given = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (options_done) {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      return stop(0, help_text);
    } else if (arg == "--version") {
      return stop(0, version_line());
    } else if (arg == "-q" || arg == "--quiet") {
      config.quiet = true;
    } else if (arg == "--progress") {
      config.progress = true;
    } else if (arg == "--resume") {
      config.resume = true;
    } else if (takes_value(arg, "-t", "--threads")) {
      std::string value;
      if (!value_of(args, k, "--threads", value)) return bad("missing value for " + arg);
      int64_t count;
      if (!parse_count(value, 4096, count)) return bad("invalid thread count '" + value + "' (expected 0 to 4096)");
      config.threads = static_cast<int32_t>(count);
    } else if (takes_value(arg, nullptr, "--part")) {
      std::string value;
      if (!value_of(args, k, "--part", value)) return bad("missing value for " + arg);
      const size_t slash = value.find('/');
      int64_t part = 0, parts = 0;
      if (slash == std::string::npos || !parse_count(value.substr(0, slash), INT32_MAX, part) ||
          !parse_count(value.substr(slash + 1), INT32_MAX, parts) || part < 1 || part > parts)
        return bad("invalid part '" + value + "' (expected K/N with 1 <= K <= N)");
      config.part = static_cast<int32_t>(part);
      config.parts = static_cast<int32_t>(parts);
      part_given = true;
    } else if (arg == "--nodes" || arg == "--families") {
      if (k + 1 >= args.size()) return bad("missing value for " + arg);
      (arg == "--nodes" ? config.nodes : config.families) = args[++k];
    } else if (arg == "--labels") {
      config.labels = true;
    } else if (takes_value(arg, nullptr, "--against")) {
      std::string value;
      if (!value_of(args, k, "--against", value)) return bad("missing value for " + arg);
      if (value.empty()) return bad("missing file name for --against");
      config.against = value;
    } else if (takes_value(arg, nullptr, "--best")) {
      std::string value;
      if (!value_of(args, k, "--best", value)) return bad("missing value for " + arg);
      int64_t count;
      if (!parse_count(value, INT32_MAX, count) || count < 1)
        return bad("invalid best count '" + value + "' (expected a positive integer)");
      config.best = static_cast<int32_t>(count);
    } else if (arg == "--identity") {
      config.identity = true;
    } else if (takes_value(arg, nullptr, "--min-identity") || takes_value(arg, nullptr, "--min-coverage")) {
      const bool identity = arg.rfind("--min-identity", 0) == 0;
      const std::string name = identity ? "--min-identity" : "--min-coverage";
      std::string value;
      if (!value_of(args, k, name, value)) return bad("missing value for " + arg);
      if (!parse_fraction(value, identity ? config.filters.min_identity : config.filters.min_coverage))
        return bad(std::string("invalid ") + (identity ? "identity" : "coverage") + " '" + value +
                   "' (expected a decimal from 0 to 1, such as 0.8)");
      (identity ? config.filters.identity : config.filters.coverage) = true;
    } else if (takes_value(arg, nullptr, "--min-aligned")) {
      std::string value;
      if (!value_of(args, k, "--min-aligned", value)) return bad("missing value for " + arg);
      if (!parse_count(value, INT64_MAX, config.filters.min_aligned))
        return bad("invalid aligned length '" + value + "' (expected a whole number of columns, 0 or more)");
      config.filters.aligned = true;
    } else if (takes_value(arg, nullptr, "--stats")) {
      std::string value;
      if (!value_of(args, k, "--stats", value)) return bad("missing value for " + arg);
      if (value.empty()) return bad("missing file name for --stats");
      config.stats = value;
    } else {
      positional.push_back(arg);
    }
  }
  // A part sees only its rows' edges, so not the families.
  if (!config.families.empty() && part_given) return bad("--families cannot be used with --part");
  // A resumed run scores only the rows the earlier one did not write, so its
  // families would miss the joins of the rows kept; and a labelled edge list
  // cannot be checked against rows scored again by index.
  if (!config.families.empty() && config.resume) return bad("--families cannot be used with --resume");
  if (config.labels && config.resume) return bad("--labels cannot be used with --resume");
  // Families are components of one graph; a cross run's edges join two
  // node sets whose indices overlap, and best-hit selection drops edges.
  if (!config.families.empty() && !config.against.empty()) return bad("--families cannot be used with --against");
  // A line's best hits are among its library hits: without a library there
  // is no set to rank (a square run's rows hold only the pairs after them).
  if (config.best && config.against.empty()) return bad("--best needs --against");
  if (positional.size() != 2 && positional.size() != 3) return stop(255, syntax_lines);
  config.input = positional[0];
  config.output = positional[1];
  if (positional.size() == 3) config.cutoff = parse_cutoff(positional[2].c_str());
  // One standard input cannot be read as two files, under either of its
  // names (- or /dev/stdin), and no more can one pipe: the second read
  // would find it drained and take an empty file for the library.
  if (!config.against.empty() && one_stream(config.input, config.against))
    return bad("the list and the library cannot both be standard input");
  return r;
}

bool has_record(const run_config& config) {
  // /dev/stdout or /dev/fd/1 redirected to a file is a regular file too,
  // but its record would land in /dev: a file written there to stand for
  // a descriptor has no place beside it.
  for (const char* system : {"/dev/", "/proc/"})
    if (config.output.rfind(system, 0) == 0) return false;
  struct stat st;
  const bool regular = ::stat(config.output.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  return regular && codec_for(config.output) == codec::plain;
}

std::vector<written_file> written_files(const run_config& config) {
  std::vector<written_file> files = {{config.output, "the edge list"}};
  if (has_record(config)) files.push_back({record_path(config.output), "the run record"});
  if (!config.nodes.empty()) files.push_back({config.nodes, "the node table"});
  if (!config.families.empty()) files.push_back({config.families, "the family table"});
  if (!config.stats.empty()) files.push_back({config.stats, "the run summary"});
  return files;
}

int32_t parse_cutoff(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;  // saturate
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace kestravin
