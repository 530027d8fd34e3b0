// The driver's pure parts: the command-line grammar, the cut-off, the TIR
// list's lines, the slices of a split run, and the CPU count from fixture
// trees of /proc and cgroup file systems.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/cli/options.h"
#include "driver/io/edge_filter.h"
#include "driver/io/family_members.h"
#include "driver/io/tir_list.h"
#include "driver/run/cpus.h"
#include "driver/run/parts.h"
#include "list_split.h"
#include "messages.h"
#include "process.h"
#include "reference.h"

namespace {

// Each row is parsed by parse_options and compared with the configuration it should give. Status
// -1 means the program would go on to run; the refusals here end with 255 and a message whose last
// part is the syntax text.
TEST(Options, Grammar) {
  // Rows fill these members by position, so their order is part of the table: a member added in
  // the middle shifts the values of the longer rows. A row may stop early, and the rest keep the
  // defaults below.
  struct grammar_case {
    std::vector<std::string> args;
    int status;            // -1: a run
    std::string message;   // what is printed before ending
    // These defaults are also the expected result of a command line that sets nothing: one thread,
    // part 1 of 1, and cut-off 5 when no third word follows the two files.
    int32_t threads = 1, part = 1, parts = 1, cutoff = 5;
    bool quiet = false;
    std::string input = "in.dat", output = "out.dat";
    bool progress = false;
    std::string stats = "";
  };
  // The "--parts=1/2" row shows how an unknown word before the files is read: it becomes the
  // input, "in.dat" moves up to be the output, and "out.dat" is left as the cut-off, which reads
  // as 0 because it has no leading digits.
  const grammar_case cases[] = {
      {{"in.dat", "out.dat"}, -1, ""},
      {{"in.dat", "out.dat", "-3"}, -1, "", 1, 1, 1, -3},
      {{"-t", "4", "in.dat", "out.dat", "60"}, -1, "", 4, 1, 1, 60},
      {{"--threads=0", "-q", "in.dat", "out.dat"}, -1, "", 0, 1, 1, 5, true},
      {{"in.dat", "--part", "2/3", "out.dat"}, -1, "", 1, 2, 3},
      {{"--", "-t", "x.dat"}, -1, "", 1, 1, 1, 5, false, "-t", "x.dat"},
      {{"-x", "in.dat", "out.dat", "5"}, 255, expected::syntax},
      {{"in.dat"}, 255, expected::syntax},
      {{"-t", "abc", "in.dat", "out.dat"}, 255, "invalid thread count 'abc' (expected 0 to 4096)\n" + expected::syntax},
      {{"--part", "0/2", "in.dat", "out.dat"}, 255,
       "invalid part '0/2' (expected K/N with 1 <= K <= N)\n" + expected::syntax},
      {{"in.dat", "out.dat", "--threads"}, 255, "missing value for --threads\n" + expected::syntax},
      {{"--resume", "--families", "f.tsv", "in.dat", "out.dat"}, 255,
       "--families cannot be used with --resume\n" + expected::syntax},
      {{"--labels", "--resume", "in.dat", "out.dat"}, 255, "--labels cannot be used with --resume\n" + expected::syntax},
      // --part takes its value attached as --threads does, in any place.
      {{"--part=2/3", "in.dat", "out.dat"}, -1, "", 1, 2, 3},
      {{"in.dat", "out.dat", "--part=3/3"}, -1, "", 1, 3, 3},
      {{"in.dat", "out.dat", "7", "--part=1/2"}, -1, "", 1, 1, 2, 7},
      {{"--part=1/2", "--part", "2/2", "in.dat", "out.dat"}, -1, "", 1, 2, 2},
      {{"--part=", "in.dat", "out.dat"}, 255, "invalid part '' (expected K/N with 1 <= K <= N)\n" + expected::syntax},
      {{"--part=3/2", "in.dat", "out.dat"}, 255,
       "invalid part '3/2' (expected K/N with 1 <= K <= N)\n" + expected::syntax},
      {{"--part=1/2/3", "in.dat", "out.dat"}, 255,
       "invalid part '1/2/3' (expected K/N with 1 <= K <= N)\n" + expected::syntax},
      {{"--parts=1/2", "in.dat", "out.dat"}, -1, "", 1, 1, 1, 0, false, "--parts=1/2", "in.dat"},  // not an option
      {{"--", "--part=1/2", "out.dat"}, -1, "", 1, 1, 1, 5, false, "--part=1/2", "out.dat"},
      // --progress, and --stats with its file either way.
      {{"--progress", "in.dat", "out.dat"}, -1, "", 1, 1, 1, 5, false, "in.dat", "out.dat", true},
      {{"-q", "--progress", "in.dat", "out.dat"}, -1, "", 1, 1, 1, 5, true, "in.dat", "out.dat", true},
      {{"--stats", "s.json", "in.dat", "out.dat"}, -1, "", 1, 1, 1, 5, false, "in.dat", "out.dat", false, "s.json"},
      {{"in.dat", "out.dat", "--stats=run.json"}, -1, "", 1, 1, 1, 5, false, "in.dat", "out.dat", false,
       "run.json"},
      {{"--stats=", "in.dat", "out.dat"}, 255, "missing file name for --stats\n" + expected::syntax},
      {{"in.dat", "out.dat", "--stats"}, 255, "missing value for --stats\n" + expected::syntax},
  };
  for (const auto& c : cases) {
    const auto got = kestravin::parse_options(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.message, c.message);
    // After a refusal the configuration is not compared, so a refusing row needs only its
    // arguments, status and message.
    if (c.status != -1) continue;
    EXPECT_EQ(got.config.input, c.input);
    EXPECT_EQ(got.config.output, c.output);
    EXPECT_EQ(got.config.threads, c.threads);
    EXPECT_EQ(got.config.part, c.part);
    EXPECT_EQ(got.config.parts, c.parts);
    EXPECT_EQ(got.config.cutoff, c.cutoff);
    EXPECT_EQ(got.config.quiet, c.quiet);
    EXPECT_EQ(got.config.progress, c.progress);
    EXPECT_EQ(got.config.stats, c.stats);
  }
}

// Everything the grammar sets, as one line, to compare two command lines.
std::string described(const kestravin::run_config& c) {
  // The bars keep neighbouring values apart, so that cut-off 1 with 23 threads cannot look like
  // cut-off 12 with 3. The file names are part of the text, so two command lines compare equal
  // only if they name the same files. A setting left out of this string goes unnoticed by the
  // tests that compare with it.
  std::string d = c.input + "|" + c.output + "|" + std::to_string(c.cutoff) + "|" + std::to_string(c.threads) + "|" +
                  std::to_string(c.part) + "/" + std::to_string(c.parts) + "|" + c.against + "|" +
                  std::to_string(c.best) + "|" + c.nodes + "|" + c.families + "|" + c.stats + "|" + c.representatives + "|" +
                  c.family_fasta + "|" + std::to_string(c.min_family_size) + "|";
  // One digit per switch, in this fixed order. The last three tell whether a filter was given at
  // all, which its value alone would not show.
  for (bool b : {c.quiet, c.progress, c.labels, c.resume, c.strict, c.identity, c.filters.identity,
                 c.filters.coverage, c.filters.aligned})
    d += b ? '1' : '0';
  d += c.strand == kestravin::strand_rule::best ? "|best" : "|first";
  // The two fractions are printed only when their filter is on, while min_aligned is printed
  // either way; its switch is among the digits above.
  return d + "|" + (c.filters.identity ? kestravin::fraction_text(c.filters.min_identity) : "") + "|" +
         (c.filters.coverage ? kestravin::fraction_text(c.filters.min_coverage) : "") + "|" +
         std::to_string(c.filters.min_aligned) + "|" + (c.ends == kestravin::end_rule::free ? "free" : "global");
}

// Every option of the table, in each of its forms and in each place: before
// the files, between them, after the cut-off. A value is taken as "VALUE"
// after the option and as "--option=VALUE" alike; bad values are refused
// with their message; a word after the files that only an option could be
// is refused rather than read as cut-off 0.
TEST(Options, EveryOptionOfTheTable) {
  // What one option of the table needs for its test. The name and the short name are not repeated
  // here, since they come from the table itself.
  struct option_case {
    const char* good;                  // a value it takes ("" for a switch)
    // These words go in front of the rest in both the accepted and the refused command lines.
    // Without them --best would be turned down for lack of --against, whatever its own value.
    std::vector<std::string> others;   // options it needs beside it
    std::vector<std::pair<std::string, std::string>> bad;  // a value and its refusal
  };
  // Keyed by the long name as the option table spells it. The loop below follows the table, not
  // this map, so the order of the entries here does not matter.
  const std::map<std::string, option_case> cases = {
      {"--threads", {"4", {}, {{"x", "invalid thread count 'x' (expected 0 to 4096)"},
                               {"4097", "invalid thread count '4097' (expected 0 to 4096)"},
                               {"-1", "invalid thread count '-1' (expected 0 to 4096)"}}}},
      {"--part", {"2/3", {}, {{"0/3", "invalid part '0/3' (expected K/N with 1 <= K <= N)"},
                              {"2", "invalid part '2' (expected K/N with 1 <= K <= N)"}}}},
      {"--against", {"lib.fa", {}, {{"", "missing file name for --against"}}}},
      {"--best", {"2", {"--against", "lib.fa"}, {{"0", "invalid best count '0' (expected a positive integer)"},
                                                 {"two", "invalid best count 'two' (expected a positive integer)"}}}},
      {"--nodes", {"n.tsv", {}, {}}},
      {"--labels", {"", {}, {}}},
      {"--families", {"f.tsv", {}, {}}},
      {"--representatives", {"r.fa", {}, {}}},
      {"--family-fasta", {"m.fa", {}, {}}},
      {"--min-family-size", {"3", {"--family-fasta", "m.fa"},
                             {{"0", "invalid family size '0' (expected a positive integer)"},
                              {"-2", "invalid family size '-2' (expected a positive integer)"}}}},
      {"--ends", {"free", {}, {{"local", "invalid end rule 'local' (expected global or free)"},
                               {"", "invalid end rule '' (expected global or free)"}}}},
      {"--identity", {"", {}, {}}},
      {"--min-identity", {"0.8", {}, {{"1.5", "invalid identity '1.5' (expected a decimal from 0 to 1, such as 0.8)"},
                                      {"0.1234567890123456789",
                                       "invalid identity '0.1234567890123456789' (expected a decimal from 0 to 1, "
                                       "such as 0.8)"}}}},
      {"--min-coverage", {".8", {}, {{"x", "invalid coverage 'x' (expected a decimal from 0 to 1, such as 0.8)"}}}},
      {"--min-aligned", {"80", {}, {{"-1", "invalid aligned length '-1' (expected a whole number of columns, 0 or more)"}}}},
      {"--strand", {"best", {}, {{"both", "invalid strand rule 'both' (expected first or best)"},
                                 {"", "invalid strand rule '' (expected first or best)"}}}},
      {"--progress", {"", {}, {}}},
      {"--stats", {"s.json", {}, {{"", "missing file name for --stats"}}}},
      {"--quiet", {"", {}, {}}},
      {"--resume", {"", {}, {}}},
      {"--strict", {"", {}, {}}},
  };
  const std::string syntax = expected::syntax;
  for (auto o = kestravin::option_table_begin(); o != kestravin::option_table_end(); ++o) {
    SCOPED_TRACE(o->name);
    // Only entries that set something in the configuration are tried; the table's other actions
    // need no case in the map.
    if (o->action != kestravin::option_spec::sets) continue;
    const auto found = cases.find(o->name);
    // An option added to the table with the action `sets` fails here until it gets an entry in the
    // map above. The assertion ends the whole test, so the options after it are not tried in that
    // run.
    ASSERT_NE(found, cases.end()) << "an option of the table without cases here";
    const option_case& c = found->second;
    // Each form is the list of words it takes up on the command line. For --threads with the value
    // 4 these are "--threads 4" as two words, "--threads=4" as one, and the short name followed by
    // "4" as two.
    std::vector<std::vector<std::string>> forms;
    if (o->value) {
      forms.push_back({o->name, c.good});
      forms.push_back({std::string(o->name) + "=" + c.good});
      if (o->short_name) forms.push_back({o->short_name, c.good});
    } else {
      // A switch has no value, so its forms are just its names, one word each.
      forms.push_back({o->name});
      if (o->short_name) forms.push_back({o->short_name});
    }
    // The configuration described by the first form in the first place; each later form and place
    // must give the same text. Empty means not yet set, which cannot be mistaken for a result,
    // because described() always writes its bars.
    std::string first;
    for (const auto& form : forms) {
      for (int place = 0; place < 3; ++place) {
        std::vector<std::string> args = c.others;
        std::vector<std::string> files = {"in.dat", "out.dat", "60"};
        // Place 0 puts the option before "in.dat", place 1 between the two files, and place 2 at
        // offset 3, after the cut-off. For "--threads 4" in place 1 the words are: in.dat
        // --threads 4 out.dat 60.
        files.insert(files.begin() + (place == 0 ? 0 : place == 1 ? 1 : 3), form.begin(), form.end());
        args.insert(args.end(), files.begin(), files.end());
        std::string line;
        for (const auto& a : args) line += a + " ";
        SCOPED_TRACE(line);
        const auto got = kestravin::parse_options(args);
        ASSERT_EQ(got.status, -1) << got.message;
        // The cut-off is checked by itself as well, since an option word taken for a positional
        // one would push 60 out of its place.
        EXPECT_EQ(got.config.cutoff, 60);
        const std::string d = described(got.config);
        if (first.empty()) first = d;
        EXPECT_EQ(d, first) << "a form or place that sets another configuration";
      }
    }
    // Agreement among the forms would also hold if the option were read and then dropped, so the
    // result must differ from that of the bare command line. A value equal to the default would
    // fail here: --threads could not be tried with 1.
    EXPECT_NE(first, described(kestravin::parse_options({"in.dat", "out.dat", "60"}).config)) << "it sets nothing";
    for (const auto& [value, says] : c.bad) {
      // A bad value must get the same refusal as a word of its own and after "=". For an empty
      // value the separate form passes an empty word, which is still a value and not a missing
      // one; the missing value is tried further down.
      for (const bool attached : {false, true}) {
        std::vector<std::string> args = c.others;
        if (attached) {
          args.push_back(std::string(o->name) + "=" + value);
        } else {
          args.insert(args.end(), {o->name, value});
        }
        args.insert(args.end(), {"in.dat", "out.dat"});
        const auto got = kestravin::parse_options(args);
        EXPECT_EQ(got.status, 255) << value;
        // The message is the refusal on a line of its own, then the syntax text. The map holds the
        // refusals without that ending, as check() and read_option() also return them.
        EXPECT_EQ(got.message, says + "\n" + syntax) << value;
      }
    }
    if (o->value) {
      // The option is the last word here, so nothing is left to serve as its value. This has its
      // own message, unlike an empty value, which is refused in the words of the option's kind.
      const auto got = kestravin::parse_options({"in.dat", "out.dat", o->name});
      EXPECT_EQ(got.status, 255);
      EXPECT_EQ(got.message, "missing value for " + std::string(o->name) + "\n" + syntax);
    } else {
      // A switch given a value is no option, and after the files no cut-off.
      const auto got = kestravin::parse_options({"in.dat", "out.dat", std::string(o->name) + "=yes"});
      EXPECT_EQ(got.status, 255);
      EXPECT_EQ(got.message, syntax);
    }
  }
}

// check(run_config) holds a configuration made without a command line (as
// the Python module makes one) to the command line's rules, in its words:
// each value by its option's kind, then the option pairs.
TEST(Options, CheckHoldsAConfigurationToTheCommandLinesRules) {
  using config_edit = void (*)(kestravin::run_config&);
  // Each function changes a default configuration, and the string is what check() must answer,
  // empty when it is allowed. Fractions are held as digits and a count of decimals: {15, 1} is 1.5
  // and refused, {2, 0} is 2 and refused, while {100, 2} is 1.00 and just within range.
  const std::pair<config_edit, std::string> cases[] = {
      {[](kestravin::run_config&) {}, ""},
      {[](kestravin::run_config& c) { c.threads = -1; }, "invalid thread count '-1' (expected 0 to 4096)"},
      {[](kestravin::run_config& c) { c.threads = 4097; }, "invalid thread count '4097' (expected 0 to 4096)"},
      {[](kestravin::run_config& c) { c.threads = 4096; }, ""},
      {[](kestravin::run_config& c) { c.part = 3, c.parts = 2; }, "invalid part '3/2' (expected K/N with 1 <= K <= N)"},
      {[](kestravin::run_config& c) { c.part = 0; }, "invalid part '0/1' (expected K/N with 1 <= K <= N)"},
      {[](kestravin::run_config& c) { c.against = "lib", c.best = -2; },
       "invalid best count '-2' (expected a positive integer)"},
      {[](kestravin::run_config& c) { c.filters.aligned = true, c.filters.min_aligned = -1; },
       "invalid aligned length '-1' (expected a whole number of columns, 0 or more)"},
      {[](kestravin::run_config& c) { c.filters.min_aligned = -1; }, ""},  // not given
      {[](kestravin::run_config& c) { c.filters.identity = true, c.filters.min_identity = {15, 1}; },
       "invalid identity '1.5' (expected a decimal from 0 to 1, such as 0.8)"},
      {[](kestravin::run_config& c) { c.filters.coverage = true, c.filters.min_coverage = {2, 0}; },
       "invalid coverage '2' (expected a decimal from 0 to 1, such as 0.8)"},
      {[](kestravin::run_config& c) { c.filters.coverage = true, c.filters.min_coverage = {100, 2}; }, ""},
      {[](kestravin::run_config& c) { c.families = "f", c.parts = 2; }, "--families cannot be used with --part"},
      {[](kestravin::run_config& c) { c.families = "f", c.part_given = true; }, "--families cannot be used with --part"},
      {[](kestravin::run_config& c) { c.families = "f", c.resume = true; }, "--families cannot be used with --resume"},
      {[](kestravin::run_config& c) { c.labels = true, c.resume = true; }, "--labels cannot be used with --resume"},
      {[](kestravin::run_config& c) { c.families = "f", c.against = "lib"; }, "--families cannot be used with --against"},
      {[](kestravin::run_config& c) { c.best = 2; }, "--best needs --against"},
      {[](kestravin::run_config& c) { c.best = 2, c.against = "lib"; }, ""},
      // The families laid out follow the families' rules.
      {[](kestravin::run_config& c) { c.representatives = "r", c.part_given = true; },
       "--representatives cannot be used with --part"},
      {[](kestravin::run_config& c) { c.representatives = "r", c.resume = true; },
       "--representatives cannot be used with --resume"},
      {[](kestravin::run_config& c) { c.representatives = "r", c.against = "lib"; },
       "--representatives cannot be used with --against"},
      {[](kestravin::run_config& c) { c.family_fasta = "m", c.parts = 3; }, "--family-fasta cannot be used with --part"},
      {[](kestravin::run_config& c) { c.family_fasta = "m", c.resume = true; }, "--family-fasta cannot be used with --resume"},
      {[](kestravin::run_config& c) { c.family_fasta = "m", c.against = "lib"; },
       "--family-fasta cannot be used with --against"},
      {[](kestravin::run_config& c) { c.min_family_size = 3, c.nodes = "n"; },
       "--min-family-size needs --families, --representatives or --family-fasta"},
      {[](kestravin::run_config& c) { c.min_family_size = 3, c.families = "f"; }, ""},
      {[](kestravin::run_config& c) { c.min_family_size = 3, c.representatives = "r"; }, ""},
      {[](kestravin::run_config& c) { c.min_family_size = -1, c.representatives = "r"; },
       "invalid family size '-1' (expected a positive integer)"},
      // Values first, then the pairs.
      {[](kestravin::run_config& c) { c.best = 2, c.threads = -1; }, "invalid thread count '-1' (expected 0 to 4096)"},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    // A fresh configuration for each row, so that one row's edit cannot reach the next.
    kestravin::run_config config;
    cases[k].first(config);
    EXPECT_EQ(kestravin::check(config), cases[k].second);
  }
  // read_option reads a value as the command line does, refusals included.
  for (auto o = kestravin::option_table_begin(); o != kestravin::option_table_end(); ++o) {
    // read_option takes a name and a value, so the switches are left out.
    if (o->action != kestravin::option_spec::sets || !o->value) continue;
    SCOPED_TRACE(o->name);
    // The same six values go to every option that takes one, whether they suit it or not: "4" is a
    // thread count, "lib.fa" is not. No expected result is listed, because the two ways of reading
    // are held against each other.
    for (const std::string value : {"2/3", "4", "0.5", "lib.fa", "x", ""}) {
      kestravin::run_config config;
      const std::string refused = kestravin::read_option(o->name, value, config);
      const auto parsed = kestravin::parse_options({std::string(o->name) + "=" + value, "in.dat", "out.dat"});
      if (refused.empty()) {
        // read_option sets only the one option, so the file names that the command line also
        // carries are filled in before the two descriptions are compared.
        config.input = "in.dat", config.output = "out.dat";
        // The command line may still refuse a value that read_option took, because it checks the
        // option pairs too: "--best=4" is a good count but needs --against. Such a result has no
        // configuration to compare.
        if (parsed.status == -1) {
          EXPECT_EQ(described(config), described(parsed.config)) << value;
        }
      } else {
        EXPECT_EQ(parsed.message, refused + "\n" + expected::syntax) << value;
      }
    }
  }
  kestravin::run_config config;
  EXPECT_EQ(kestravin::read_option("--no-such", "1", config), "no option --no-such");
}

// The third word after the files: an option the grammar does not take is
// refused; anything else is read as atoi reads it, as the original tool did.
TEST(Options, ThirdPositional) {
  // The rows with "--" show that it ends the options wherever it stands before the word: "-x" and
  // "--idenity" are then plain words and read as 0. Without it, a dash followed by a digit, or a
  // dash alone, is still taken as a number.
  const std::pair<std::vector<std::string>, int32_t> read[] = {
      {{"in.dat", "out.dat", "-5"}, -5},   {{"in.dat", "out.dat", "12abc"}, 12}, {{"in.dat", "out.dat", "abc"}, 0},
      {{"in.dat", "out.dat", "-"}, 0},     {{"in.dat", "out.dat", "+7"}, 7},     {{"in.dat", "out.dat", ""}, 0},
      {{"in.dat", "out.dat", "-1x"}, -1},  {{"--", "in.dat", "out.dat", "-x"}, 0},
      {{"in.dat", "out.dat", "--", "--idenity"}, 0}, {{"in.dat", "--", "out.dat", "-x"}, 0},
  };
  for (const auto& [args, cutoff] : read) {
    SCOPED_TRACE(args.back());
    const auto got = kestravin::parse_options(args);
    ASSERT_EQ(got.status, -1) << got.message;
    EXPECT_EQ(got.config.cutoff, cutoff);
  }
  // These are refused with the syntax text alone, with no line of their own before it. "-t=4" is
  // among them since a short name takes its value only as the next word, and "--labels=yes" since
  // a switch takes none.
  const std::vector<std::string> refused[] = {
      {"in.dat", "out.dat", "-t=4"}, {"in.dat", "out.dat", "--labels=yes"}, {"in.dat", "out.dat", "--idenity"},
      {"in.dat", "out.dat", "-x"},   {"in.dat", "out.dat", "-Q"},           {"in.dat", "out.dat", "--nodes-n.tsv"},
      // A "--" after the word ends no option that came before it.
      {"in.dat", "out.dat", "-x", "--"}, {"in.dat", "out.dat", "--idenity", "--"},
      {"--labels", "in.dat", "out.dat", "-t=4", "--"},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(args[2] + " " + args.back());
    const auto got = kestravin::parse_options(args);
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.message, expected::syntax);
  }
  // The command line that once wrote no node table and ran at cut-off 0.
  const auto got = kestravin::parse_options({"--stats", "s.json", "tirs.fa", "t.edges", "--nodes=n.tsv"});
  ASSERT_EQ(got.status, -1) << got.message;
  EXPECT_EQ(got.config.nodes, "n.tsv");
  // Cut-off 5 is the default, so this shows that "--nodes=n.tsv" was not also used up as the third
  // word, which would have read as 0.
  EXPECT_EQ(got.config.cutoff, 5);
}

// The manual's option list, the man page's OPTIONS tags and the README's
// table name every option of the table, in every form (the README, a
// summary, by name), and no option the table lacks.
TEST(Options, DocumentedAsTheTableSays) {
  // The documents are found from the path this source was compiled under:
  // "/src/tests/driver_test.cpp" gives "/src/". The test therefore needs that path to contain
  // "/tests/" and the source tree to be there, and readable, when it runs.
  const std::string source = __FILE__;
  const std::string top = source.substr(0, source.rfind("/tests/")) + "/";
  // Lines of `text` from the one that equals `start` to the next that
  // starts with `next`.
  auto section = [](const std::string& text, const std::string& start, const std::string& next) {
    std::vector<std::string> lines;
    bool on = false;
    for (size_t at = 0; at < text.size();) {
      // The last line may lack its newline; the end of the text then stands in for it, and the
      // step past it ends the loop.
      const size_t lf = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, lf - at);
      at = lf + 1;
      // The order of these three tests matters. The start line "## Options" itself begins with "##
      // ", so `on` must be set only after the check for the end, or the section would close on its
      // own heading. It also keeps the heading out of the result.
      if (on && line.rfind(next, 0) == 0) break;
      if (on) lines.push_back(line);
      if (line == start) on = true;
    }
    return lines;
  };
  // Code spans ("`...`") at the start of a line after `skip` bytes, joined
  // by ", " or "; ": "- `-t N`, `--threads N`: worker" gives "-t N" and
  // "--threads N".
  auto leading_spans = [](const std::string& line, size_t skip) {
    std::vector<std::string> spans;
    size_t at = skip;
    while (at < line.size() && line[at] == '`') {
      // A backquote that is never closed ends the search, and the spans found before it are kept.
      const size_t end = line.find('`', at + 1);
      if (end == std::string::npos) break;
      spans.push_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
      // The first span not followed by a separator is the last one taken, so code spans in the
      // description after the colon are not mistaken for options. `at` may equal the line's length
      // here, which compare() accepts.
      if (line.compare(at, 2, ", ") != 0 && line.compare(at, 2, "; ") != 0) break;
      at += 2;
    }
    return spans;
  };
  // Splits "-t N, --threads N" into "-t N" and "--threads N". A set is returned, so order and
  // repeats do not count when the documents are compared.
  auto split_forms = [](const std::string& forms) {
    std::set<std::string> out;
    // At the last form there is no comma, so `comma` is the end of the text and `at` lands beyond
    // it, ending the loop. An empty text gives one empty form.
    for (size_t at = 0; at <= forms.size();) {
      const size_t comma = std::min(forms.find(", ", at), forms.size());
      out.insert(forms.substr(at, comma - at));
      at = comma + 2;
    }
    return out;
  };
  std::set<std::string> forms, names;
  // Unlike the tests above, this takes every entry of the table whatever its action, so options
  // that set nothing must be documented too.
  for (auto o = kestravin::option_table_begin(); o != kestravin::option_table_end(); ++o) {
    for (const auto& f : split_forms(kestravin::option_forms(*o))) forms.insert(f);
    names.insert(o->name);
    if (o->short_name) names.insert(o->short_name);
  }
  // Cuts a form at its first space or "=": "--threads N" becomes "--threads". A form with neither
  // is returned whole.
  auto name_of = [](const std::string& form) { return form.substr(0, form.find_first_of(" =")); };

  // doc/usage.md: the "- `...`" bullets of "## Options".
  std::set<std::string> usage;
  for (const auto& line : section(cli::read_file(top + "doc/usage.md"), "## Options", "## "))
    if (line.rfind("- `-", 0) == 0)
      for (const auto& span : leading_spans(line, 2)) usage.insert(span);
  // doc/Kestravin.1.in: the tag after each .TP of OPTIONS, roff escapes dropped.
  std::set<std::string> man;
  const auto man_lines = section(cli::read_file(top + "doc/Kestravin.1.in"), ".SH OPTIONS", ".SH ");
  // The bound leaves out the last line, since a .TP there would have no tag line after it.
  for (size_t k = 0; k + 1 < man_lines.size(); ++k) {
    if (man_lines[k] != ".TP") continue;
    std::string tag = man_lines[k + 1];
    if (tag.rfind(".B ", 0) == 0) tag = tag.substr(3);
    std::string plain;
    for (size_t at = 0; at < tag.size(); ++at) {
      // With the loop's own step this skips three bytes, the backslash, the "f" and the letter, so
      // "\fB\-t\fR" becomes "-t". It has to come before the test for a lone backslash, which would
      // drop only one byte and leave "fB" in the tag.
      if (tag.compare(at, 2, "\\f") == 0) {
        at += 2;  // and the font letter
        continue;
      }
      if (tag[at] == '\\') continue;  // "\-" is "-"
      plain += tag[at];
    }
    for (const auto& f : split_forms(plain)) man.insert(f);
  }
  // README.md: the option column of the Usage table.
  std::set<std::string> readme;
  for (const auto& line : section(cli::read_file(top + "README.md"), "## Usage", "## "))
    if (line.rfind("| `-", 0) == 0)
      for (const auto& span : leading_spans(line, 2)) readme.insert(name_of(span));

  // A heading that was renamed or a file that could not be found leaves its set empty. Stopping
  // here gives one clear failure instead of one for each option, and keeps the document-to-table
  // loops from passing with nothing to check.
  ASSERT_FALSE(usage.empty());
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(readme.empty());
  // Both directions are needed: these loops find what the documents lack, and the ones after them
  // find what the documents still list but the table does not. Usage and man page are compared by
  // full form, the README by name only.
  for (const auto& f : forms) {
    EXPECT_TRUE(usage.count(f)) << f << ": in the table, not in doc/usage.md's option list";
    EXPECT_TRUE(man.count(f)) << f << ": in the table, not among the man page's OPTIONS tags";
  }
  for (const auto& n : names) EXPECT_TRUE(readme.count(n)) << n << ": in the table, not in the README's";
  for (const auto& f : usage) EXPECT_TRUE(forms.count(f)) << f << ": in doc/usage.md's option list, not in the table";
  for (const auto& f : man) EXPECT_TRUE(forms.count(f)) << f << ": in the man page's OPTIONS tags, not in the table";
  for (const auto& n : readme) EXPECT_TRUE(names.count(n)) << n << ": in the README's table, not in the table";
}

// Leading blanks, one sign and then digits are read, up to the first byte that does not fit: "7x"
// is 7, "0x10" is 0, and "- 3" is 0 because a blank follows the sign. Values beyond 32 bits stop
// at the nearest limit and do not wrap, so 2147483648 gives INT32_MAX.
TEST(Driver, CutoffParsing) {
  const std::pair<const char*, int32_t> cases[] = {
      {"5", 5},       {"abc", 0},          {"-3", -3},          {"7x", 7},
      {"  12", 12},   {"\t+4", 4},         {"", 0},             {"- 3", 0},
      {"2147483647", INT32_MAX},           {"2147483648", INT32_MAX},
      {"99999999999999999999", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"-99999999999999999999", INT32_MIN}, {"0x10", 0},        {"007", 7},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(kestravin::parse_cutoff(text), value) << text;
}

// A newline ends a line, so one at the end of the text adds no empty line after it, while "\n"
// alone is one empty line. A carriage return stays part of its line and counts in its length.
TEST(Driver, LineSplitting) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"\n", {""}},
      {"A", {"A"}},
      {"A\n", {"A"}},
      {"A\n\nC", {"A", "", "C"}},
      {"AC\r\nGT\r\n", {"AC\r", "GT\r"}},
      {"\n\n", {"", ""}},
  };
  for (const auto& [text, lines] : cases) {
    kestravin::tir_list list;
    ASSERT_TRUE(kestravin::split_lines(text.data(), text.size(), list));
    ASSERT_EQ(list.size(), static_cast<int32_t>(lines.size())) << text;
    // The list keeps size() + 1 offsets, and a line's length is the difference of two neighbours:
    // "A\n\nC" must give lengths 1, 0 and 1. The newlines are not counted.
    for (int32_t k = 0; k < list.size(); ++k)
      EXPECT_EQ(list.offsets[k + 1] - list.offsets[k], static_cast<int64_t>(lines[k].size()));
    // The reference splitter is held to the same table, so other tests that compare against it
    // start from the same idea of a line.
    EXPECT_EQ(reference::split_lines(text), lines);
  }
}

TEST(Driver, PartsCoverEveryRowOnce) {
  for (int32_t n : {0, 1, 2, 3, 10, 101, 1000})
    for (int32_t parts : {1, 2, 3, 7, 64}) {
      // The row where the next slice has to start. Each slice is half open, from first up to but
      // not including last, so requiring first to equal the previous last rules out both gaps and
      // overlaps.
      int32_t expect = 0;
      for (int32_t k = 1; k <= parts; ++k) {
        const kestravin::row_range r = kestravin::part_rows(n, k, parts);
        const int32_t first = r.first, last = r.last;
        ASSERT_EQ(first, expect) << n << " " << k << "/" << parts;
        // A slice may be empty, and some must be when there are more parts than rows, as with 3
        // rows in 64 parts.
        ASSERT_LE(first, last);
        expect = last;
      }
      EXPECT_EQ(expect, n);
    }
  // Balanced: no slice of a large list holds much more than its share of pairs.
  const int64_t n = 10000, total = n * (n - 1) / 2;
  // Row i is paired only with the rows after it, so early rows carry more work and equal row
  // counts would not be balanced. Of the 49,995,000 pairs each of 8 slices should hold about
  // 6,249,375, which takes about 646 rows in the first slice and about 3,536 in the last. The
  // allowance of n pairs is about one full row.
  for (int32_t k = 1; k <= 8; ++k) {
    const kestravin::row_range r = kestravin::part_rows(static_cast<int32_t>(n), k, 8);
    const int32_t first = r.first, last = r.last;
    int64_t pairs = 0;
    for (int64_t i = first; i < last; ++i) pairs += n - 1 - i;
    EXPECT_NEAR(static_cast<double>(pairs), total / 8.0, static_cast<double>(n));
  }
}

// A fixture tree: /proc/self/{cgroup,mountinfo} and cgroup files under one
// root, as the kernel shows them.
struct cgroup_tree {
  cli::sandbox box;
  void file(const std::string& path, const std::string& text) {
    const std::string full = box.path(path);
    // Makes each parent directory from the top down, since mkdir creates one level at a time. The
    // search starts at 1 to pass over the leading slash. The result is not looked at, because most
    // of the upper directories already exist.
    for (size_t slash = full.find('/', 1); slash != std::string::npos; slash = full.find('/', slash + 1))
      ::mkdir(full.substr(0, slash).c_str(), 0755);
    cli::write_file(full, text);
  }
  // Both sources point into the sandbox, so the mount point /sys/fs/cgroup named in a fixture is
  // looked up below the box and the machine's own limits play no part.
  double quota() {
    kestravin::cpu_sources from;
    from.proc_self = box.path("proc/self");
    from.root = box.dir();
    return kestravin::cgroup_cpu_quota(from);
  }
};

// The fourth field is the part of the hierarchy that the mount shows, here all of it, and the
// fifth is where it is mounted. A group "/job" therefore has its files in /sys/fs/cgroup/job.
const std::string v2_mount = "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
// In version 1 the controllers are named in the last field, and the mount point itself contains a
// comma here.
const std::string v1_mount = "31 1 0:27 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n";

TEST(Cpus, CgroupQuotas) {
  struct quota_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    // In CPUs, quota divided by period, with 0 for no limit.
    double quota;
  };
  // 250000 over 100000 gives 2.5. With nested groups the smallest limit on the way up counts: 4 in
  // the child and 1.5 in the parent give 1.5. In the container row the mount's root is the group's
  // own path, so its files lie directly at the mount point, not under docker/abc.
  const quota_case cases[] = {
      {"v2, own quota",
       {{"proc/self/cgroup", "0::/job\n"}, {"proc/self/mountinfo", v2_mount},
        {"sys/fs/cgroup/job/cpu.max", "250000 100000\n"}},
       2.5},
      {"v2, max everywhere",
       {{"proc/self/cgroup", "0::/a/b\n"}, {"proc/self/mountinfo", v2_mount},
        {"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}, {"sys/fs/cgroup/a/cpu.max", "max 100000\n"}},
       0},
      {"v2, the tighter parent wins",
       {{"proc/self/cgroup", "0::/a/b\n"}, {"proc/self/mountinfo", v2_mount},
        {"sys/fs/cgroup/a/b/cpu.max", "400000 100000\n"}, {"sys/fs/cgroup/a/cpu.max", "150000 100000\n"}},
       1.5},
      {"v2, nested: the tighter child wins over a looser parent",
       {{"proc/self/cgroup", "0::/a/b\n"}, {"proc/self/mountinfo", v2_mount},
        {"sys/fs/cgroup/a/b/cpu.max", "50000 100000\n"}, {"sys/fs/cgroup/a/cpu.max", "max 100000\n"}},
       0.5},
      {"v1 mounted as cpu,cpuacct",
       {{"proc/self/cgroup", "4:cpu,cpuacct:/slurm/job1\n1:name=systemd:/x\n"}, {"proc/self/mountinfo", v1_mount},
        {"sys/fs/cgroup/cpu,cpuacct/slurm/job1/cpu.cfs_quota_us", "300000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/slurm/job1/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 unlimited (-1)",
       {{"proc/self/cgroup", "4:cpu,cpuacct:/u\n"}, {"proc/self/mountinfo", v1_mount},
        {"sys/fs/cgroup/cpu,cpuacct/u/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/u/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1 in a container: the mount shows only the container's group",
       {{"proc/self/cgroup", "4:cpu:/docker/abc\n"},
        {"proc/self/mountinfo", "31 1 0:27 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n"},
        {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "200000\n"}, {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       2},
      {"no mountinfo: the usual v2 place",
       {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       1},
      {"no cgroup file", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each row, so no file from an earlier one can supply a quota.
    cgroup_tree tree;
    for (const auto& [path, text] : c.files) tree.file(path, text);
    EXPECT_DOUBLE_EQ(tree.quota(), c.quota);
  }
}

TEST(Cpus, UsableCpusHonourTheQuota) {
  cgroup_tree tree;
  tree.file("proc/self/cgroup", "0::/job\n");
  tree.file("proc/self/mountinfo", v2_mount);
  tree.file("sys/fs/cgroup/job/cpu.max", "120000 100000\n");
  kestravin::cpu_sources from;
  from.proc_self = tree.box.path("proc/self");
  from.root = tree.box.dir();
  // The directory "none" is never made, so no quota is found and this is the count without one.
  // The expected value below is built on it, so the test also holds on a machine with a single
  // CPU.
  const int32_t unbounded = kestravin::usable_cpus(kestravin::cpu_sources{tree.box.path("none"), tree.box.dir()});
  ASSERT_GE(unbounded, 1);
  EXPECT_EQ(kestravin::usable_cpus(from), std::min(unbounded, 2));  // 1.2 CPUs round up
}

}  // namespace

// The families laid out, on cases small enough to follow by hand: a
// triangle of DiffStrand edges (an odd cycle) whose tree outvotes its
// weakest edge, a chain that turns every other member, ties of the
// representative to the longer line and then to the lower index, and
// singletons; the members counted as disagreeing are the ends of the edges
// the tree outvotes.
TEST(FamilyLayout, HandCases) {
  using kestravin::kept_edge;
  // Packs the second line's index and the strand into one word: the top bit is set for DiffStrand
  // and the lower 31 bits hold j, so edge(0, 1, 9, true) stores 0x80000001. In the cases below i
  // is always less than j.
  auto edge = [](int32_t i, int32_t j, int32_t score, bool diff) {
    return kept_edge{i, static_cast<uint32_t>(j) | (diff ? 0x80000000u : 0u), score};
  };
  // `representative` and `conflicts` have one entry per family, in the same order. `members` lists
  // the families one after another, each with its representative first and the others by rising
  // index. `flipped` is indexed by line, not by position in `members`.
  struct layout_case {
    const char* what;
    std::vector<int64_t> lengths;
    std::vector<kept_edge> edges;
    std::vector<int32_t> representative, members;
    std::vector<uint8_t> flipped;
    std::vector<int32_t> conflicts;
  };
  const layout_case cases[] = {
      {"odd DiffStrand triangle",
       {4, 4, 4},
       {edge(0, 1, 9, true), edge(0, 2, 7, true), edge(1, 2, 8, true)},
       {1},
       {1, 0, 2},
       {1, 0, 1},
       {2}},
      {"a chain, and singletons",
       {5, 5, 5, 5, 9},
       {edge(1, 2, 4, true), edge(2, 3, 4, true)},
       {2, 0, 4},
       {2, 1, 3, 0, 4},
       {0, 1, 0, 1, 0},
       {0, 0, 0}},
      {"equal sums: the longer, then the lower index",
       {3, 6, 6, 3},
       {edge(0, 1, 5, false), edge(2, 3, 5, false), edge(1, 2, 2, false), edge(0, 3, 2, false)},
       {1},
       {1, 0, 2, 3},
       {0, 0, 0, 0},
       {0}},
      {"two trees of one score: the lower i decides",
       {4, 4, 4},
       {edge(0, 1, 5, true), edge(0, 2, 5, false), edge(1, 2, 5, false)},
       {0},
       {0, 1, 2},
       {0, 1, 0},
       {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Turns the lengths into running offsets, one more than there are lines: 5, 5, 5, 5, 9 becomes
    // 0, 5, 10, 15, 20, 29.
    std::vector<int64_t> offsets(1, 0);
    for (const int64_t l : c.lengths) offsets.push_back(offsets.back() + l);
    // A copy that may be changed, since the rows of the table are const.
    std::vector<kept_edge> edges = c.edges;
    const kestravin::family_layout got = kestravin::lay_out(static_cast<int32_t>(c.lengths.size()), offsets, edges);
    EXPECT_EQ(got.representative, c.representative);
    EXPECT_EQ(got.members, c.members);
    EXPECT_EQ(got.flipped, c.flipped);
    EXPECT_EQ(got.conflicts, c.conflicts);
  }
}

// The bytes come out in reverse order, each letter complemented with its case kept: A with T, C
// with G, R with Y, K with M, B with V, D with H. S, W and N stay as they are, and so do U, the
// blank, "x" and the carriage return, which therefore moves to the front.
TEST(FamilyLayout, ReverseComplementKeepsWhatScoresAsUnknown) {
  std::string out;
  const std::string in = "ACGTacgtRYKMBVDHrykmbvdhSWNUsw x\r";
  kestravin::reverse_complement_bytes(in.data(), in.size(), out);
  EXPECT_EQ(out, "\rx wsUNWSdhbvkmryDHBVKMRYacgtACGT");
}
