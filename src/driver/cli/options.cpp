#include "driver/cli/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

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

// The option parsers: each takes the value (empty for a switch) and returns
// "" or the refusal's first line.
std::string set_threads(const std::string& v, run_config& c) {
  int64_t count;
  if (!parse_count(v, 4096, count)) return "invalid thread count '" + v + "' (expected 0 to 4096)";
  c.threads = static_cast<int32_t>(count);
  return "";
}
std::string set_part(const std::string& v, run_config& c) {
  const size_t slash = v.find('/');
  int64_t part = 0, parts = 0;
  if (slash == std::string::npos || !parse_count(v.substr(0, slash), INT32_MAX, part) ||
      !parse_count(v.substr(slash + 1), INT32_MAX, parts) || part < 1 || part > parts)
    return "invalid part '" + v + "' (expected K/N with 1 <= K <= N)";
  c.part = static_cast<int32_t>(part);
  c.parts = static_cast<int32_t>(parts);
  return "";
}
std::string set_against(const std::string& v, run_config& c) {
  if (v.empty()) return "missing file name for --against";
  c.against = v;
  return "";
}
std::string set_best(const std::string& v, run_config& c) {
  int64_t count;
  if (!parse_count(v, INT32_MAX, count) || count < 1) return "invalid best count '" + v + "' (expected a positive integer)";
  c.best = static_cast<int32_t>(count);
  return "";
}
std::string set_nodes(const std::string& v, run_config& c) {
  c.nodes = v;
  return "";
}
std::string set_families(const std::string& v, run_config& c) {
  c.families = v;
  return "";
}
std::string fraction(const std::string& v, const char* what, decimal_fraction& to, bool& given) {
  if (!parse_fraction(v, to)) return std::string("invalid ") + what + " '" + v + "' (expected a decimal from 0 to 1, such as 0.8)";
  given = true;
  return "";
}
std::string set_min_identity(const std::string& v, run_config& c) {
  return fraction(v, "identity", c.filters.min_identity, c.filters.identity);
}
std::string set_min_coverage(const std::string& v, run_config& c) {
  return fraction(v, "coverage", c.filters.min_coverage, c.filters.coverage);
}
std::string set_min_aligned(const std::string& v, run_config& c) {
  if (!parse_count(v, INT64_MAX, c.filters.min_aligned))
    return "invalid aligned length '" + v + "' (expected a whole number of columns, 0 or more)";
  c.filters.aligned = true;
  return "";
}
std::string set_strand(const std::string& v, run_config& c) {
  if (v == "first")
    c.strand = strand_rule::first;
  else if (v == "best")
    c.strand = strand_rule::best;
  else
    return "invalid strand rule '" + v + "' (expected first or best)";
  return "";
}
std::string set_stats(const std::string& v, run_config& c) {
  if (v.empty()) return "missing file name for --stats";
  c.stats = v;
  return "";
}
std::string set_labels(const std::string&, run_config& c) { return c.labels = true, ""; }
std::string set_identity(const std::string&, run_config& c) { return c.identity = true, ""; }
std::string set_progress(const std::string&, run_config& c) { return c.progress = true, ""; }
std::string set_quiet(const std::string&, run_config& c) { return c.quiet = true, ""; }
std::string set_resume(const std::string&, run_config& c) { return c.resume = true, ""; }

// Every option, in the order --help lists them.
const option_spec table[] = {
    {"--threads", "-t", "N", set_threads, option_spec::sets,
     "worker threads (default 1; 0 = every CPU\nthis process may use)"},
    {"--part", nullptr, "K/N", set_part, option_spec::sets,
     "compute only the K-th of N slices of the rows;\nparts 1..N concatenated give the whole edge list"},
    {"--against", nullptr, "LIBRARY", set_against, option_spec::sets,
     "score every line against every record of\nLIBRARY (read as the list is) instead of\n"
     "against each other: j indexes LIBRARY\n(not with --families)"},
    {"--best", nullptr, "K", set_best, option_spec::sets,
     "keep each line's K best library hits (by\nscore, then SameStrand, then the lower j;\n"
     "among the edges that pass the filters;\nwith --against only)"},
    {"--nodes", nullptr, "FILE", set_nodes, option_spec::sets, "write index<TAB>name<TAB>length for every node"},
    {"--labels", nullptr, nullptr, set_labels, option_spec::sets,
     "names (FASTA record names) in place of indices\nin the edge list and the family table"},
    {"--families", nullptr, "FILE", set_families, option_spec::sets,
     "write node<TAB>family: the connected components\nof the edges written (not with --part)"},
    {"--identity", nullptr, nullptr, set_identity, option_spec::sets,
     "append the edge's alignment figures: columns,\nmatches, transitions, other mismatches, gap\n"
     "columns, identity, coverage"},
    {"--min-identity", nullptr, "X", set_min_identity, option_spec::sets,
     "keep an edge only if matches/columns >= X (0-1)"},
    {"--min-coverage", nullptr, "X", set_min_coverage, option_spec::sets,
     "keep an edge only if the bases aligned to a base\ncover at least X (0-1) of the longer sequence"},
    {"--min-aligned", nullptr, "N", set_min_aligned, option_spec::sets,
     "keep an edge only if at least N columns have a\nbase on both sides"},
    {"--strand", nullptr, "RULE", set_strand, option_spec::sets,
     "which strand a pair's edge stands on: first (the\nsame strand if it reaches the cut-off and passes\n"
     "the filters, else the opposite; the default) or\nbest (the higher-scoring one that does)"},
    {"--progress", nullptr, nullptr, set_progress, option_spec::sets,
     "progress lines on standard error even when it\nis not a terminal (at most one every 30 s)"},
    {"--stats", nullptr, "FILE", set_stats, option_spec::sets, "write a summary of the run to FILE (JSON)"},
    {"--quiet", "-q", nullptr, set_quiet, option_spec::sets, "no progress on standard error"},
    {"--resume", nullptr, nullptr, set_resume, option_spec::sets,
     "continue an interrupted run: keep the whole\nlines already in the output file and append\n"
     "the rest (same list, cut-off, part, --identity\nand filters; not with --labels or --families)"},
    {"--help", "-h", nullptr, nullptr, option_spec::shows_help, "show this help and exit"},
    {"--version", nullptr, nullptr, nullptr, option_spec::shows_version, "show the version and exit"},
    {"--", nullptr, nullptr, nullptr, option_spec::ends_options, "end of options"},
};

// The option `arg` names, with its value attached after '=' when it has
// one; null when it names none.
const option_spec* find_option(const std::string& arg, std::string& attached, bool& has_attached) {
  has_attached = false;
  for (const auto& o : table) {
    if (arg == o.name || (o.short_name && arg == o.short_name)) return &o;
    const size_t n = std::strlen(o.name);
    if (o.value && arg.size() > n && arg.compare(0, n, o.name) == 0 && arg[n] == '=') {
      attached = arg.substr(n + 1);
      has_attached = true;
      return &o;
    }
  }
  return nullptr;
}

// Words that only an option could be: "--x..." or "-" and a letter ("-t=4",
// "-x"), but not a number ("-5") or standard input ("-").
bool looks_like_an_option(const std::string& arg) {
  return arg.size() >= 2 && arg[0] == '-' &&
         (arg[1] == '-' || (arg[1] >= 'a' && arg[1] <= 'z') || (arg[1] >= 'A' && arg[1] <= 'Z'));
}

}  // namespace

const option_spec* option_table_begin() { return std::begin(table); }
const option_spec* option_table_end() { return std::end(table); }

std::string option_forms(const option_spec& o) {
  std::string forms;
  if (o.short_name) forms = std::string(o.short_name) + (o.value ? std::string(" ") + o.value : "") + ", ";
  forms += o.name;
  if (o.value) forms += std::string(" ") + o.value + ", " + o.name + "=" + o.value;
  return forms;
}

std::string help_text() {
  std::string text =
      "Usage: Kestravin [options] <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]\n"
      "\n"
      "Scores every pair of lines of the TIR list (one sequence per line) by global\n"
      "alignment, on the same strand and against the reverse complement, and writes\n"
      "i<TAB>j<TAB>score<TAB>SameStrand|DiffStrand for each pair reaching the cut-off\n"
      "(default 5). An output name ending in .gz or .zst is written compressed\n"
      "(gzip, zstd).\n"
      "\n"
      "The list may also be FASTA, either form gzip-, zstd-, xz- or bzip2-compressed\n"
      "(told from the content, not the name); '-' reads standard input.\n"
      "\n"
      "Options:\n";
  constexpr size_t column = 34;  // where the help of every option starts
  for (const auto& o : table) {
    std::string line = "  " + option_forms(o);
    if (line.size() + 2 > column) {
      text += line + "\n";
      line.clear();
    }
    const std::string help = o.help;
    for (size_t at = 0; at <= help.size();) {
      const size_t lf = std::min(help.find('\n', at), help.size());
      line.resize(column, ' ');
      text += line + help.substr(at, lf - at) + "\n";
      line.clear();
      at = lf + 1;
    }
  }
  return text;
}

parsed_options parse_options(const std::vector<std::string>& args) {
  parsed_options r;
  run_config& config = r.config;
  std::vector<std::string> positional;
  bool options_done = false;
  bool part_given = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    std::string value;
    bool attached = false;
    const option_spec* o = options_done ? nullptr : find_option(arg, value, attached);
    if (!o) {
      positional.push_back(arg);
      continue;
    }
    switch (o->action) {
      case option_spec::shows_help: return stop(0, help_text());
      case option_spec::shows_version: return stop(0, version_line());
      case option_spec::ends_options: options_done = true; continue;
      case option_spec::sets: break;
    }
    if (o->value && !attached) {
      if (k + 1 >= args.size()) return bad("missing value for " + arg);
      value = args[++k];
    }
    if (const std::string refused = o->apply(value, config); !refused.empty()) return bad(refused);
    part_given = part_given || o->apply == set_part;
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
  // The cut-off is read as atoi reads it ("-5", "12abc", "abc" alike), but
  // a word that can only be an option the grammar does not take (a typo, a
  // switch given a value, "-t=4") is no cut-off: read as one it would be 0,
  // and the run would seem to succeed.
  if (positional.size() == 3 && !options_done && looks_like_an_option(positional[2])) return stop(255, syntax_lines);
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
