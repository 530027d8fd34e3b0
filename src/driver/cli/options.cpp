/*
 * Turns the words of the command line into a run_config, or into a status and a message that end
 * the run. One table drives it: a row holds an option's forms, its help and a variant whose read
 * stores a value and whose check judges the stored one. parse_options walks the words, hands each
 * value to its row's read, and calls check over the finished configuration before it places the
 * file names and the cut-off. Throughout, a refusal travels as a string and the empty string means
 * accepted. read_option and help_text go through the same rows, so a new row reaches parsing,
 * checking and help together.
 */
#include "driver/cli/options.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "driver/io/messages.h"

namespace kestravin {

namespace {

// Digits only: a sign, a blank or an empty text is refused. The cap of 18 characters keeps `value
// * 10` inside 64 bits (at most 999999999999999999), which is why the limit can wait until the
// end; leading zeros count towards it. `value` is filled as digits are read, so it means something
// only after a true return.
bool parse_count(const std::string& text, int64_t limit, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= limit;
}

// run_command takes a status of 0 or more as the end of the run: it prints the message and returns
// that status. The configuration in such a result is a fresh one, not what had been read so far.
parsed_options stop(int status, const std::string& message) {
  parsed_options r;
  r.status = status;
  r.message = message;
  return r;
}

// 255 is also what run_command returns for unusable inputs, so every refusal of the command line
// ends alike.
parsed_options bad(const std::string& what) { return stop(255, what + "\n" + syntax_lines); }

// "invalid thread count 'x' (expected 0 to 4096)": the refusal of a value,
// quoted as given (or, checked in a configuration, as its decimal). A row
// without a noun is named by the option.
std::string invalid(const option_spec& o, const std::string& text, const std::string& expected) {
  // The option's name stands in where a row has no noun, since building a string from a null
  // pointer is undefined.
  return std::string("invalid ") + (o.noun ? o.noun : o.name) + " '" + text + "' (expected " + expected + ")";
}

// A decimal_fraction as a decimal, whatever its value (fraction_text
// shortens only those from 0 to 1).
std::string decimal_text(const decimal_fraction& value) {
  // Such a count of digits must not reach the padding below: a negative one would become a huge
  // size_t, and a large one would ask for that many zeros. It is shown as a power of ten instead.
  if (value.digits < 0 || value.digits > fraction_digits_max)
    return std::to_string(value.numerator) + "e-" + std::to_string(value.digits);
  std::string digits = std::to_string(value.numerator);
  const size_t places = static_cast<size_t>(value.digits);
  // Pads so that one digit is left before the point: numerator 5 with 3 digits gives "0005", then
  // "0.005". With no places there is no padding and no point.
  if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
  if (places) digits.insert(digits.size() - places, ".");
  return digits;
}

// Compares the numerator with 10^digits in integers, so nothing is rounded: 8 with one digit
// passes (8 <= 10), 12 with one digit does not. The test of `digits` comes first because it bounds
// the loop that builds the power.
bool fraction_in_range(const decimal_fraction& value) {
  if (value.digits < 0 || value.digits > fraction_digits_max) return false;
  uint64_t one = 1;
  for (int32_t d = 0; d < value.digits; ++d) one *= 10;
  return value.numerator <= one;
}

// Shared by read and check, so that a typed value and one already in a configuration meet the same
// range.
bool threads_in_range(int64_t value, int32_t most) { return value >= 0 && value <= most; }
std::string threads_expected(int32_t most) { return "0 to " + std::to_string(most); }
const char k_expected[] = "a positive integer";
std::string count_expected(const char* unit) { return std::string("a whole number of ") + unit + ", 0 or more"; }
const char fraction_expected[] = "a decimal from 0 to 1, such as 0.8";
const char part_expected[] = "K/N with 1 <= K <= N";
const char strand_expected[] = "first or best";
const char ends_expected[] = "global or free";

}  // namespace

namespace option_kind {

// `field` is a pointer to a member, held in the table row, so one type serves every switch. The
// text is ignored, and giving the switch twice changes nothing.
std::string flag::read(const option_spec&, const std::string&, run_config& c) const {
  c.*field = true;
  return "";
}

// The upper end comes from the row (`most`, 4096 for --threads), so the narrowing to 32 bits
// cannot lose anything. The field is left alone on a refusal.
std::string threads::read(const option_spec& o, const std::string& text, run_config& c) const {
  int64_t value;
  if (!parse_count(text, most, value)) return invalid(o, text, threads_expected(most));
  c.*field = static_cast<int32_t>(value);
  return "";
}
// Judges the field itself, whichever way it was set; a negative number, which read cannot produce,
// is caught here.
std::string threads::check(const option_spec& o, const run_config& c) const {
  return threads_in_range(c.*field, most) ? "" : invalid(o, std::to_string(c.*field), threads_expected(most));
}

// A typed 0 is refused here although check lets it pass: in the field, 0 means that the option was
// not given.
std::string k::read(const option_spec& o, const std::string& text, run_config& c) const {
  int64_t value;
  if (!parse_count(text, INT32_MAX, value) || value < 1) return invalid(o, text, k_expected);
  c.*field = static_cast<int32_t>(value);
  return "";
}
// Accepts 0, the value the pair rules take for "not given" when they test best and
// min_family_size.
std::string k::check(const option_spec& o, const run_config& c) const {
  return c.*field >= 0 ? "" : invalid(o, std::to_string(c.*field), k_expected);
}

// The limit never bites: parse_count stops at 18 digits, well under INT64_MAX. `given` is set only
// once the text is accepted, and check ignores the number without it.
std::string count::read(const option_spec& o, const std::string& text, run_config& c) const {
  if (!parse_count(text, INT64_MAX, c.filters.*field)) return invalid(o, text, count_expected(unit));
  c.filters.*given = true;
  return "";
}
// A filter that was not given passes whatever its field holds.
std::string count::check(const option_spec& o, const run_config& c) const {
  const int64_t value = c.filters.*field;
  return !(c.filters.*given) || value >= 0 ? "" : invalid(o, std::to_string(value), count_expected(unit));
}

// As with a count, the number and the mark that it was given are separate, because 0 is a valid
// threshold and cannot stand for "none".
std::string fraction::read(const option_spec& o, const std::string& text, run_config& c) const {
  if (!parse_fraction(text, c.filters.*field)) return invalid(o, text, fraction_expected);
  c.filters.*given = true;
  return "";
}
std::string fraction::check(const option_spec& o, const run_config& c) const {
  const decimal_fraction& value = c.filters.*field;
  return !(c.filters.*given) || fraction_in_range(value) ? "" : invalid(o, decimal_text(value), fraction_expected);
}

// Only a row marked required refuses an empty name. For the others an empty name equals leaving
// the option out, since the pair rules tell a given file by its string not being empty.
std::string path::read(const option_spec& o, const std::string& text, run_config& c) const {
  if (required && text.empty()) return std::string("missing file name for ") + o.name;
  c.*field = text;
  return "";
}

std::string strand::read(const option_spec& o, const std::string& text, run_config& c) const {
  if (text == "first")
    c.*field = strand_rule::first;
  else if (text == "best")
    c.*field = strand_rule::best;
  else
    return invalid(o, text, strand_expected);
  return "";
}
// An enum field can hold a number that is none of its names, so the value is tested against both
// and shown as that number.
std::string strand::check(const option_spec& o, const run_config& c) const {
  const strand_rule value = c.*field;
  if (value == strand_rule::first || value == strand_rule::best) return "";
  return invalid(o, std::to_string(static_cast<int>(value)), strand_expected);
}

// Reads "3/4" as part 3 of 4. The split is at the first slash, so "1/2/3" fails on the "2/3" left
// over, and "/4" on its empty first half. The three fields are set together, after every test.
// part_given is set for "1/1" too, so the options that exclude --part refuse even that.
std::string part::read(const option_spec& o, const std::string& text, run_config& c) const {
  const size_t slash = text.find('/');
  int64_t k = 0, n = 0;
  // The missing slash must be tested first: npos + 1 wraps to 0, and the second substr would then
  // take the whole text as N. N needs no lower test of its own, as 1 <= K <= N implies it.
  if (slash == std::string::npos || !parse_count(text.substr(0, slash), INT32_MAX, k) ||
      !parse_count(text.substr(slash + 1), INT32_MAX, n) || k < 1 || k > n)
    return invalid(o, text, part_expected);
  c.part = static_cast<int32_t>(k);
  c.parts = static_cast<int32_t>(n);
  c.part_given = true;
  return "";
}
// Runs without --part as well, so the values a configuration starts with have to satisfy it.
std::string part::check(const option_spec& o, const run_config& c) const {
  if (c.part >= 1 && c.part <= c.parts) return "";
  return invalid(o, std::to_string(c.part) + "/" + std::to_string(c.parts), part_expected);
}

std::string ends::read(const option_spec& o, const std::string& text, run_config& c) const {
  if (text == "global")
    c.*field = end_rule::global;
  else if (text == "free")
    c.*field = end_rule::free;
  else
    return invalid(o, text, ends_expected);
  return "";
}
// Same pattern as the strand rule: a number outside the two names is refused and quoted as a
// number.
std::string ends::check(const option_spec& o, const run_config& c) const {
  const end_rule rule = c.*field;
  if (rule == end_rule::global || rule == end_rule::free) return "";
  return invalid(o, std::to_string(static_cast<int>(rule)), ends_expected);
}

}  // namespace option_kind

namespace {

// Every option, in the order --help lists them: its forms, the field it
// sets and that value's kind, what a refusal calls the value, its help.
namespace kind = option_kind;
// A null third entry means that the option takes no value: the parser then neither accepts "=..."
// nor consumes the next word. Line breaks inside a help text are where help_text starts a new
// line, so each piece has to fit beside the help column.
const option_spec table[] = {
    {"--threads", "-t", "N", option_spec::sets, kind::threads{&run_config::threads, 4096}, "thread count",
     "worker threads (default 1; 0 = every CPU\nthis process may use)"},
    {"--part", nullptr, "K/N", option_spec::sets, kind::part{}, "part",
     "compute only the K-th of N slices of the rows;\nparts 1..N concatenated give the whole edge list"},
    {"--against", nullptr, "LIBRARY", option_spec::sets, kind::path{&run_config::against, true}, nullptr,
     "score every line against every record of\nLIBRARY (read as the list is) instead of\n"
     "against each other: j indexes LIBRARY\n(not with --families)"},
    {"--best", nullptr, "K", option_spec::sets, kind::k{&run_config::best}, "best count",
     "keep each line's K best library hits (by\nscore, then SameStrand, then the lower j;\n"
     "among the edges that pass the filters;\nwith --against only)"},
    {"--nodes", nullptr, "FILE", option_spec::sets, kind::path{&run_config::nodes, false}, nullptr,
     "write index<TAB>name<TAB>length for every node"},
    {"--labels", nullptr, nullptr, option_spec::sets, kind::flag{&run_config::labels}, nullptr,
     "names (FASTA record names) in place of indices\nin the edge list and the family table"},
    {"--families", nullptr, "FILE", option_spec::sets, kind::path{&run_config::families, false}, nullptr,
     "write node<TAB>family: the connected components\nof the edges written (not with --part)"},
    {"--representatives", nullptr, "FILE", option_spec::sets, kind::path{&run_config::representatives, false}, nullptr,
     "write each family's representative as FASTA:\nthe member with the greatest sum of edge scores\n"
     "(not with --part, --resume or --against)"},
    {"--family-fasta", nullptr, "FILE", option_spec::sets, kind::path{&run_config::family_fasta, false}, nullptr,
     "write every family's members as FASTA, the\nrepresentative first, each turned to its strand\n"
     "(not with --part, --resume or --against)"},
    {"--min-family-size", nullptr, "N", option_spec::sets, kind::k{&run_config::min_family_size}, "family size",
     "leave families of fewer than N members out of\n--representatives, --family-fasta and --stats\n(never out of the edge list or --families)"},
    {"--ends", nullptr, "RULE", option_spec::sets, kind::ends{&run_config::ends}, "end rule",
     "global (default): every base of both lines in\nthe alignment, end gaps cost as inner ones;\n"
     "free: an overlap, gaps before the first and\nafter the last aligned pair cost nothing"},
    {"--identity", nullptr, nullptr, option_spec::sets, kind::flag{&run_config::identity}, nullptr,
     "append the edge's alignment figures: columns,\nmatches, transitions, other mismatches, gap\n"
     "columns, identity, coverage"},
    {"--min-identity", nullptr, "X", option_spec::sets, kind::fraction{&edge_filters::min_identity, &edge_filters::identity},
     "identity", "keep an edge only if matches/columns >= X (0-1)"},
    {"--min-coverage", nullptr, "X", option_spec::sets, kind::fraction{&edge_filters::min_coverage, &edge_filters::coverage},
     "coverage", "keep an edge only if the bases aligned to a base\ncover at least X (0-1) of the longer sequence\n"
     "(with --ends free: of the shorter)"},
    {"--min-aligned", nullptr, "N", option_spec::sets, kind::count{&edge_filters::min_aligned, &edge_filters::aligned, "columns"},
     "aligned length", "keep an edge only if at least N columns have a\nbase on both sides"},
    {"--strand", nullptr, "RULE", option_spec::sets, kind::strand{&run_config::strand}, "strand rule",
     "which strand a pair's edge stands on: first (the\nsame strand if it reaches the cut-off and passes\n"
     "the filters, else the opposite; the default) or\nbest (the higher-scoring one that does)"},
    {"--progress", nullptr, nullptr, option_spec::sets, kind::flag{&run_config::progress}, nullptr,
     "progress lines on standard error even when it\nis not a terminal (at most one every 30 s)"},
    {"--stats", nullptr, "FILE", option_spec::sets, kind::path{&run_config::stats, true}, nullptr,
     "write a summary of the run to FILE (JSON)"},
    {"--quiet", "-q", nullptr, option_spec::sets, kind::flag{&run_config::quiet}, nullptr, "no progress on standard error"},
    {"--resume", nullptr, nullptr, option_spec::sets, kind::flag{&run_config::resume}, nullptr,
     "continue an interrupted run: keep the whole\nlines already in the output file and append\n"
     "the rest (same list, cut-off, part, --ends,\n--identity and filters; not with --labels or\n--families)"},
    {"--strict", nullptr, nullptr, option_spec::sets, kind::flag{&run_config::strict}, nullptr,
     "refuse a list (or library) with bytes that are\nnot bases (A C G T and IUPAC codes) instead\nof noting them"},
    {"--help", "-h", nullptr, option_spec::shows_help, kind::none{}, nullptr, "show this help and exit"},
    {"--version", nullptr, nullptr, option_spec::shows_version, kind::none{}, nullptr, "show the version and exit"},
    {"--", nullptr, nullptr, option_spec::ends_options, kind::none{}, nullptr, "end of options"},
};

// Options that exclude or need each other, refused in this order once
// every value has been read.
struct pair_rule {
  // True when the configuration breaks the rule. A plain function pointer is enough because the
  // lambdas capture nothing; one that captured would not convert.
  bool (*broken)(const run_config& c);
  // The whole message, without a line break at its end: `bad` adds that and the syntax lines.
  const char* refusal;
};
// The first broken rule is the only one reported. Rules about --part test `parts > 1` beside
// part_given, so a configuration whose fields were set directly is held to them too.
const pair_rule pair_rules[] = {
    // A part sees only its rows' edges, so not the families.
    {[](const run_config& c) { return !c.families.empty() && (c.part_given || c.parts > 1); },
     "--families cannot be used with --part"},
    // A resumed run scores only the rows the earlier one did not write, so
    // its families would miss the joins of the rows kept; and a labelled
    // edge list cannot be checked against rows scored again by index.
    {[](const run_config& c) { return !c.families.empty() && c.resume; }, "--families cannot be used with --resume"},
    {[](const run_config& c) { return c.labels && c.resume; }, "--labels cannot be used with --resume"},
    // The representatives and the members' strands come from the family's
    // edges, all of them, as the families do.
    {[](const run_config& c) { return !c.representatives.empty() && (c.part_given || c.parts > 1); },
     "--representatives cannot be used with --part"},
    {[](const run_config& c) { return !c.representatives.empty() && c.resume; },
     "--representatives cannot be used with --resume"},
    {[](const run_config& c) { return !c.representatives.empty() && !c.against.empty(); },
     "--representatives cannot be used with --against"},
    {[](const run_config& c) { return !c.family_fasta.empty() && (c.part_given || c.parts > 1); },
     "--family-fasta cannot be used with --part"},
    {[](const run_config& c) { return !c.family_fasta.empty() && c.resume; }, "--family-fasta cannot be used with --resume"},
    {[](const run_config& c) { return !c.family_fasta.empty() && !c.against.empty(); },
     "--family-fasta cannot be used with --against"},
    // Families are components of one graph; a run against a library joins
    // two node sets whose indices overlap, and best-hit selection drops edges.
    {[](const run_config& c) { return !c.families.empty() && !c.against.empty(); },
     "--families cannot be used with --against"},
    // A line's best hits are among its library hits: without a library
    // there is no set to rank (a square run's rows hold only the pairs
    // after them).
    {[](const run_config& c) { return c.best != 0 && c.against.empty(); }, "--best needs --against"},
    {[](const run_config& c) { return c.min_family_size != 0 && !c.lays_out_families() && c.families.empty(); },
     "--min-family-size needs --families, --representatives or --family-fasta"},
};

// std::visit picks the read of the kind the row holds, so every kind in the variant must have a
// read with this signature, even one whose rows never set a field.
std::string read_value(const option_spec& o, const std::string& text, run_config& config) {
  return std::visit([&](const auto& kind) { return kind.read(o, text, config); }, o.sets_field);
}

// The option `arg` names, with its value attached after '=' when it has
// one; null when it names none.
const option_spec* find_option(const std::string& arg, std::string& attached, bool& has_attached) {
  // Kept apart from `attached` because an attached value may be empty: "--nodes=" has one, and the
  // next word must not be taken in its place.
  has_attached = false;
  for (const auto& o : table) {
    // Forms match whole: "-t" is found, "-t4" is not.
    if (arg == o.name || (o.short_name && arg == o.short_name)) return &o;
    const size_t n = std::strlen(o.name);
    // The '=' must follow the name directly: in "--min-identity=0.9" the name has 14 characters
    // and arg[14] is '='. The size test comes first so that there is a character to look at. A
    // switch has no value entry, so "--quiet=1" matches no row.
    if (o.value && arg.size() > n && arg.compare(0, n, o.name) == 0 && arg[n] == '=') {
      attached = arg.substr(n + 1);
      has_attached = true;
      return &o;
    }
  }
  // Not an error here: parse_options takes the word as a positional one.
  return nullptr;
}

// Words that only an option could be: "--x..." or "-" and a letter ("-t=4",
// "-x"), but not a number ("-5") or standard input ("-").
bool looks_like_an_option(const std::string& arg) {
  return arg.size() >= 2 && arg[0] == '-' &&
         (arg[1] == '-' || (arg[1] >= 'a' && arg[1] <= 'z') || (arg[1] >= 'A' && arg[1] <= 'Z'));
}

}  // namespace

// With option_table_end, a half-open range over the rows. The table is static, so pointers into it
// stay valid.
const option_spec* option_table_begin() { return std::begin(table); }
const option_spec* option_table_end() { return std::end(table); }

// Gives "-t N, --threads N, --threads=N". The short form is listed without '=' because find_option
// does not take it so.
std::string option_forms(const option_spec& o) {
  std::string forms;
  if (o.short_name) forms = std::string(o.short_name) + (o.value ? std::string(" ") + o.value : "") + ", ";
  forms += o.name;
  if (o.value) forms += std::string(" ") + o.value + ", " + o.name + "=" + o.value;
  return forms;
}

// The option part is built from the table on each call; only the introduction is fixed text.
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
    // Forms and help share a line only if two blanks fit between them. The --threads forms take 32
    // characters with the indent, exactly enough for column 34; those of --against take 38 and get
    // a line of their own.
    if (line.size() + 2 > column) {
      text += line + "\n";
      line.clear();
    }
    const std::string help = o.help;
    // `<=` and the clamp of npos to the size let the last piece, which has no line break, be
    // written; `at` then passes the size and the loop ends. `line` is emptied after the first
    // piece, so later ones are padded with blanks alone.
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

// Words are handled left to right and the first refusal ends the parse; an option given twice
// keeps its last value. Rules between options wait until all words are read, so their order on the
// command line does not matter.
parsed_options parse_options(const std::vector<std::string>& args) {
  parsed_options r;
  run_config& config = r.config;
  std::vector<std::string> positional;
  bool options_done = false;
  bool third_after_end = false;  // the third positional word came after "--"
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    std::string value;
    bool attached = false;
    // After "--" no word is looked up, so file names that look like options can be given.
    const option_spec* o = options_done ? nullptr : find_option(arg, value, attached);
    if (!o) {
      positional.push_back(arg);
      // Noted at the moment the third word arrives, because a "--" further on must not count for
      // it.
      if (positional.size() == 3) third_after_end = options_done;
      continue;
    }
    // Help and version act when reached: "--help --threads x" prints the help, "--threads x
    // --help" refuses the x. The `continue` belongs to the loop over the words, not to the switch.
    switch (o->action) {
      case option_spec::shows_help: return stop(0, help_text());
      case option_spec::shows_version: return stop(0, version_line());
      case option_spec::ends_options: options_done = true; continue;
      case option_spec::sets: break;
    }
    // The next word is the value whatever it looks like: "--nodes --quiet" names a file "--quiet".
    // Moving `k` past it keeps it from being read as an option or a positional word.
    if (o->value && !attached) {
      if (k + 1 >= args.size()) return bad("missing value for " + arg);
      value = args[++k];
    }
    if (const std::string refused = read_value(*o, value, config); !refused.empty()) return bad(refused);
  }
  // Comes before the count of positional words, so a forbidden combination is named even when a
  // file name is missing as well.
  if (const std::string refused = check(config); !refused.empty()) return bad(refused);
  if (positional.size() != 2 && positional.size() != 3) return stop(255, syntax_lines);
  // The cut-off is read as atoi reads it ("-5", "12abc", "abc" alike), but
  // a word that can only be an option the grammar does not take (a typo, a
  // switch given a value, "-t=4") is no cut-off: read as one it would be 0,
  // and the run would seem to succeed. Only a "--" before it makes it one;
  // one after it ends nothing that came first.
  if (positional.size() == 3 && !third_after_end && looks_like_an_option(positional[2]))
    return stop(255, syntax_lines);
  config.input = positional[0];
  config.output = positional[1];
  // With two words the cut-off keeps the value the configuration started with, and there is no
  // note.
  if (positional.size() == 3) {
    config.cutoff = parse_cutoff(positional[2].c_str());
    r.note = cutoff_note(positional[2]);
  }
  return r;
}

// Takes the full name only, neither the short form nor "name=value", and only options that set a
// field. It judges the one value; the rules between options need a call of check afterwards.
std::string read_option(const std::string& name, const std::string& text, run_config& config) {
  for (const auto& o : table)
    if (o.action == option_spec::sets && name == o.name) return read_value(o, text, config);
  return "no option " + name;
}

// Runs every row's check whether or not its option was given, so a field's starting value must
// pass its own check. Single values come before the pair rules, which may then rely on them.
std::string check(const run_config& config) {
  for (const auto& o : table) {
    const std::string refused =
        std::visit([&](const auto& kind) { return kind.check(o, config); }, o.sets_field);
    if (!refused.empty()) return refused;
  }
  for (const auto& rule : pair_rules)
    if (rule.broken(config)) return rule.refusal;
  return "";
}

namespace {

// The cut-off as atoi reads it, and whether the word was all of it: blanks,
// a sign and digits to its end, within the 32-bit range.
struct cutoff_reading {
  // Always usable: 0 when the word has no digits, the nearest 32-bit limit when it is out of
  // range.
  int32_t value;
  // False makes cutoff_note tell the user how the word was read; it does not refuse the word.
  bool clean;
};

// "12abc" stops at the 'a' and gives 12, not clean; "abc" gives 0, not clean; " +7" gives 7,
// clean. Blanks after the digits make a word unclean, blanks before them do not.
cutoff_reading read_cutoff(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  // Steps over either sign and remembers only a minus. One sign is taken: "--5" stops at the
  // second and reads as 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const unsigned char* digits = p;
  int64_t value = 0;
  bool saturated = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // The ceiling is 2147483648, the magnitude of INT32_MIN, so "-2147483648" is read exactly and
    // further digits cannot overflow 64 bits. The flag is needed because "-2147483649" ends on
    // that same magnitude and would otherwise pass for exact.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1, saturated = true;
  }
  if (negative) value = -value;
  const int32_t read = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  // `read == value` catches what the flag does not: "2147483648" reaches the ceiling without
  // passing it and is then clamped to 2147483647.
  return {read, p != digits && *p == 0 && !saturated && read == value};
}

}  // namespace

int32_t parse_cutoff(const char* text) { return read_cutoff(text).value; }

// Uses the same reading as parse_cutoff, so the number in the note is the one the run uses. An
// empty result means there is nothing to say.
std::string cutoff_note(const std::string& word) {
  const cutoff_reading reading = read_cutoff(word.c_str());
  if (reading.clean) return "";
  // The word as given, but on one line: a control byte is written \xNN.
  std::string shown;
  for (const unsigned char c : word) {
    // Bytes from 0x80 up pass as they are, which keeps UTF-8 text readable; a tab becomes \x09.
    // `c` has to be unsigned, both for this test and for indexing `hex` below.
    if (c >= 0x20 && c != 0x7f) {
      shown += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      shown += {'\\', 'x', hex[c >> 4], hex[c & 15]};
    }
  }
  return "note: cut-off '" + shown + "' read as " + std::to_string(reading.value) + "\n";
}

}  // namespace kestravin
