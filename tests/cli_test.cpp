// The real binary, one fresh directory per case; stdout, files and exit
// statuses compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/dispatch/registry.h"
#include "driver/cli/options.h"
#include "generators.h"
#include "messages.h"
#include "process.h"
#include "reference.h"

namespace {

const std::string four_lines = "AAAACCCC\nGGGGTTTT\nAAAAAAAA\nTTTTTTTT\n";

struct run_case {
  const char* name;
  std::string input;
  std::vector<std::string> args;  // after "in.dat out.dat"
  std::string edges;
  std::string says = "";  // on standard output
};

TEST(Cli, EdgeLists) {
  const run_case cases[] = {
      {"default cut-off", four_lines, {}, "0\t1\t8\tSameStrand\n2\t3\t16\tDiffStrand\n"},
      {"cut-off 4", four_lines, {"4"},
       "0\t1\t8\tSameStrand\n0\t2\t4\tSameStrand\n0\t3\t4\tDiffStrand\n"
       "1\t2\t4\tDiffStrand\n1\t3\t4\tSameStrand\n2\t3\t16\tDiffStrand\n"},
      {"no final line feed", "AAAACCCC\nGGGGTTTT\nAAAAAAAA\nTTTTTTTT", {},
       "0\t1\t8\tSameStrand\n2\t3\t16\tDiffStrand\n"},
      {"empty list", "", {}, ""},
      {"one line", "ACGT\n", {"-100"}, ""},
      {"an empty line is a sequence", "\nACG\n", {"-6"}, "0\t1\t-6\tSameStrand\n"},
      {"an empty line below its cut-off", "\nACG\n", {"-5"}, ""},
      {"two empty lines", "\n\n", {"0"}, "0\t1\t0\tSameStrand\n"},
      {"CR is kept and scores -1", "ACGT\r\nACGT\n", {"6"}, "0\t1\t6\tSameStrand\n"},
      {"CR is kept, so one point short", "ACGT\r\nACGT\n", {"7"}, ""},
      {"lower case on its own strand", "acgtac\nACGTAC\n", {"12"}, "0\t1\t12\tSameStrand\n"},
      {"cut-off abc is 0", "AA\nTT\n", {"abc"}, "0\t1\t4\tDiffStrand\n", "note: cut-off 'abc' read as 0\n"},
      {"cut-off -3", "AAAA\nTTTT\n", {"-3"}, "0\t1\t8\tDiffStrand\n"},
      {"cut-off 7x is 7", "AAAA\nAAAA\nAAAT\n", {"7x"}, "0\t1\t8\tSameStrand\n", "note: cut-off '7x' read as 7\n"},
      {"cut-off past the 32-bit range", "AAAA\nAAAA\n", {"99999999999"}, "",
       "note: cut-off '99999999999' read as 2147483647\n"},
      {"cut-off below the 32-bit range", "\nAAAA\n", {"-99999999999"}, "0\t1\t-8\tSameStrand\n",
       "note: cut-off '-99999999999' read as -2147483648\n"},
      {"negative cut-off makes every pair an edge", "A\nC\nG\n", {"-2"},
       "0\t1\t-1\tSameStrand\n0\t2\t1\tSameStrand\n1\t2\t-1\tSameStrand\n"},
      {"after --, -x is a cut-off of 0", "AA\nTT\n", {"--", "-x"}, "0\t1\t4\tDiffStrand\n",
       "note: cut-off '-x' read as 0\n"},
  };
  for (const auto& c : cases) {
    cli::sandbox box;
    box.put("in.dat", c.input);
    std::vector<std::string> args = {"in.dat", "out.dat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = box.run(args);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(expected::without_base_notes(r.out), c.says) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(box.get("out.dat"), c.edges) << c.name;
    EXPECT_EQ(box.get("in.dat"), c.input) << c.name;
  }
}

// A command line that is not understood prints the syntax lines (after one
// line naming a bad option value), exits 255 and touches no file.
TEST(Cli, RefusedCommandLines) {
  struct refused_case {
    std::vector<std::string> args;
    std::string first_line;  // before the syntax lines
  };
  const refused_case cases[] = {
      {{}, ""},
      {{"in.dat"}, ""},
      {{"in.dat", "out.dat", "5", "extra"}, ""},
      {{"--", "in.dat"}, ""},
      {{"-x", "in.dat", "out.dat", "5"}, ""},
      {{"--", "-t", "1", "in.dat", "out.dat"}, ""},
      {{"--part=1/2", "in.dat", "out.dat", "5", "extra"}, ""},
      {{"--part=0/2", "in.dat", "out.dat"}, "invalid part '0/2' (expected K/N with 1 <= K <= N)\n"},
      {{"-t", "abc", "in.dat", "out.dat"}, "invalid thread count 'abc' (expected 0 to 4096)\n"},
      {{"-t", "-1", "in.dat", "out.dat"}, "invalid thread count '-1' (expected 0 to 4096)\n"},
      {{"--threads=", "in.dat", "out.dat"}, "invalid thread count '' (expected 0 to 4096)\n"},
      {{"--threads=99999", "in.dat", "out.dat"}, "invalid thread count '99999' (expected 0 to 4096)\n"},
      {{"in.dat", "out.dat", "-t"}, "missing value for -t\n"},
      {{"in.dat", "out.dat", "--threads"}, "missing value for --threads\n"},
      {{"--part", "3/2", "in.dat", "out.dat"}, "invalid part '3/2' (expected K/N with 1 <= K <= N)\n"},
      {{"--part", "0/2", "in.dat", "out.dat"}, "invalid part '0/2' (expected K/N with 1 <= K <= N)\n"},
      {{"--part", "1", "in.dat", "out.dat"}, "invalid part '1' (expected K/N with 1 <= K <= N)\n"},
      {{"--part", "1/x", "in.dat", "out.dat"}, "invalid part '1/x' (expected K/N with 1 <= K <= N)\n"},
      {{"in.dat", "out.dat", "--part"}, "missing value for --part\n"},
      // A "--" after the word that only an option could be does not make it
      // a cut-off: only one before it does.
      {{"in.dat", "out.dat", "-x", "--"}, ""},
      {{"in.dat", "out.dat", "--idenity", "--"}, ""},
      {{"in.dat", "out.dat", "-t=4", "--"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0] + " ...");
    cli::sandbox box;
    box.put("in.dat", four_lines);
    const auto r = box.run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, c.first_line + expected::syntax);
    EXPECT_EQ(cli::listing(box.dir()), std::vector<std::string>{"in.dat"});
    EXPECT_EQ(box.get("in.dat"), four_lines);
  }
}

// An edge list that is the input file, by any name, is refused before any
// file is opened for writing: the list stays whole, whatever then happens.
TEST(Cli, SamePathForInputAndOutput) {
  struct same_case {
    const char* name;
    std::vector<std::string> links;  // ln arguments, made before the run
    std::vector<std::string> args;
    std::string output;              // as named in the message
  };
  const same_case cases[] = {
      {"the same name", {}, {"list.dat", "list.dat"}, "list.dat"},
      {"another spelling", {}, {"list.dat", "./sub/../list.dat", "60"}, "./sub/../list.dat"},
      {"a hard link", {"list.dat", "hard.dat"}, {"list.dat", "hard.dat"}, "hard.dat"},
      {"a symbolic link", {"-s", "list.dat", "soft.dat"}, {"-t", "2", "list.dat", "soft.dat"}, "soft.dat"},
      {"the input through a symbolic link", {"-s", "list.dat", "soft.dat"}, {"soft.dat", "list.dat"}, "list.dat"},
      {"a part of a split run", {}, {"--part=2/2", "list.dat", "list.dat"}, "list.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("list.dat", four_lines);
    ::mkdir(box.path("sub").c_str(), 0755);
    if (!c.links.empty()) {
      std::vector<std::string> ln = {"ln"};
      ln.insert(ln.end(), c.links.begin(), c.links.end());
      ASSERT_EQ(box.exec(ln).status, 0);
    }
    const auto before = cli::listing(box.dir());
    const auto r = box.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "can't write " + c.output + ": it is the input file\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(box.get("list.dat"), four_lines);
    EXPECT_EQ(cli::listing(box.dir()), before);
  }
  // Not the input: a copy of it, and a device.
  cli::sandbox box;
  box.put("list.dat", four_lines);
  box.put("copy.dat", four_lines);
  EXPECT_EQ(box.run({"list.dat", "copy.dat"}).status, 0);
  EXPECT_EQ(box.get("copy.dat"), "0\t1\t8\tSameStrand\n2\t3\t16\tDiffStrand\n");
  EXPECT_EQ(box.run({"/dev/null", "/dev/null"}).status, 0);
}

// Two files of a run that are one, by the same path, another spelling, a
// hard link, a symbolic link or one that dangles: refused before anything
// is opened for writing, every file left as it was.
TEST(Cli, FilesOfARunThatAreOne) {
  struct role {
    const char* option;  // nullptr: a positional argument, or the record
    const char* path;
    const char* called;  // in "it is also ..."
  };
  // In the order the run checks them; the record goes with the edge list.
  const role roles[] = {
      {nullptr, "in.dat", "the input file"},   {nullptr, "out.dat", "the edge list"},
      {nullptr, "out.dat.kestravin", "the run record"}, {"--nodes", "n.tsv", "the node table"},
      {"--families", "f.tsv", "the family table"},       {"--representatives", "r.fa", "the representatives"},
      {"--family-fasta", "m.fa", "the family FASTA"},    {"--stats", "s.json", "the run summary"},
  };
  const size_t record = 2;
  enum class way { same_path, spelling, hard_link, symbolic_link, dangling_link };
  const std::pair<way, const char*> ways[] = {{way::same_path, "the same path"},
                                              {way::spelling, "another spelling"},
                                              {way::hard_link, "a hard link"},
                                              {way::symbolic_link, "a symbolic link"},
                                              {way::dangling_link, "a dangling symbolic link"}};
  const std::string earlier = "earlier\n";
  int cases = 0;
  for (size_t a = 0; a < std::size(roles); ++a)
    for (size_t b = a + 1; b < std::size(roles); ++b)
      for (const auto& [how, how_name] : ways) {
        // The record's name follows from the edge list's, so it can be
        // another file only through a link.
        if (b == record && (how == way::same_path || how == way::spelling)) continue;
        // The input exists: it was read.
        if (a == 0 && how == way::dangling_link) continue;
        SCOPED_TRACE(std::string(roles[a].path) + " and " + roles[b].path + " by " + how_name);
        cli::sandbox box;
        ::mkdir(box.path("sub").c_str(), 0755);
        std::vector<std::string> paths;
        for (const auto& r : roles) paths.push_back(r.path);
        box.put("in.dat", four_lines);
        if (a != 0 && (how == way::hard_link || how == way::symbolic_link)) box.put(paths[a], earlier);
        if (how == way::same_path) {
          paths[b] = paths[a];
        } else if (how == way::spelling) {
          paths[b] = "./sub/../" + paths[a];
        } else if (how == way::hard_link) {
          ASSERT_EQ(::link(box.path(paths[a]).c_str(), box.path(paths[b]).c_str()), 0);
        } else {
          ASSERT_EQ(::symlink(paths[a].c_str(), box.path(paths[b]).c_str()), 0);
        }
        std::vector<std::string> args;
        for (size_t k = 0; k < std::size(roles); ++k)
          if (roles[k].option) args.insert(args.end(), {roles[k].option, paths[k]});
        args.insert(args.end(), {paths[0], paths[1], "5"});
        const auto before = cli::listing(box.dir());
        std::map<std::string, std::string> contents;
        for (const auto& name : before)
          if (name != "sub" && cli::exists(box.path(name))) contents[name] = box.get(name);
        const auto r = box.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "can't write " + paths[b] + ": it is " + (a == 0 ? "" : "also ") + roles[a].called + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(cli::listing(box.dir()), before);
        for (const auto& [name, text] : contents) EXPECT_EQ(box.get(name), text) << name;
        ++cases;
      }
  EXPECT_EQ(cases, 28 * 5 - 4 - 7);  // 28 pairs by 5 ways, less the ways that cannot be
  // Files of one name in other directories are other files; so are
  // devices, reached here through links in the sandbox: a summary written
  // to a device goes into it, and leaves the link (and the device) as it was.
  cli::sandbox box;
  box.put("in.dat", four_lines);
  ::mkdir(box.path("sub").c_str(), 0755);
  ASSERT_EQ(::symlink("/dev/null", box.path("null.json").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", box.path("null.tsv").c_str()), 0);
  const auto r = box.run({"--nodes", "sub/out.dat", "--stats", "null.json", "--families", "null.tsv", "in.dat",
                          "out.dat", "5"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(box.get("out.dat"), "0\t1\t8\tSameStrand\n2\t3\t16\tDiffStrand\n");
  EXPECT_EQ(box.get("in.dat"), four_lines);
  struct stat link;
  EXPECT_EQ(::lstat(box.path("null.json").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the summary replaced the link to a device";
  // Standard output redirected to a file is the edge list, and has no run
  // record: it would go into /dev.
  for (const char* resume : {"", "--resume "}) {
    SCOPED_TRACE(resume);
    const auto res = box.exec({"sh", "-c", cli::binary_command() + " " + resume + "in.dat /dev/stdout > got.dat"});
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(box.get("got.dat"), "0\t1\t8\tSameStrand\n2\t3\t16\tDiffStrand\n");
    EXPECT_FALSE(cli::exists("/dev/stdout.kestravin"));
    ::unlink("/dev/stdout.kestravin");
  }
  // A name that leaves no room for ".kestravin" is written without a record.
  const std::string longest(250, 'x');
  const auto res = box.run({"in.dat", longest});
  EXPECT_EQ(res.status, 0) << res.out;
  EXPECT_EQ(box.get(longest), "0\t1\t8\tSameStrand\n2\t3\t16\tDiffStrand\n");
}

// KESTRAVIN_KERNEL names the kernel to run; a name that is unknown, or one
// this CPU cannot run, ends the run before any file is opened.
TEST(Cli, ForcedKernel) {
  const std::string names = "avx512bw, avx2, sse41, neon, generic, scalar";
  std::vector<std::pair<std::string, std::string>> cases = {
      {"foo", "KESTRAVIN_KERNEL=foo: unknown kernel (" + names + ")\n"},
      {"AVX2", "KESTRAVIN_KERNEL=AVX2: unknown kernel (" + names + ")\n"},
  };
  for (const char* name : {"avx512bw", "avx2", "sse41", "generic", "scalar"}) {
    const auto* k = kestravin::find_kernel(name);
    cases.push_back({name, k && k->supported() ? "" : std::string("KESTRAVIN_KERNEL=") + name + ": not supported by this CPU\n"});
  }
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    cli::sandbox box;
    box.put("in.dat", four_lines);
    const auto r = box.run({"in.dat", "out.dat"}, cli::with_env({{"KESTRAVIN_KERNEL", name}}));
    EXPECT_EQ(r.out, message);
    if (message.empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(box.get("out.dat"), "0\t1\t8\tSameStrand\n2\t3\t16\tDiffStrand\n");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(cli::listing(box.dir()), std::vector<std::string>{"in.dat"});
    }
  }
}

// Families of lines with soft-masked, N and CR bytes, a third reverse-
// complemented, some empty.
std::string random_list_text(gen::rng& rng, int n) {
  gen::family_shape shape;
  shape.lines = n;
  shape.min_len = 10;
  shape.family_size = 7;
  shape.change = 0.17;
  shape.empty = 1.0 / 17;
  std::string text;
  for (const auto& line : gen::family_lines(rng, shape)) text += line + "\n";
  return text;
}

// The optimised run against the literal one, for random lists and cut-offs,
// with every kernel forced.
TEST(Cli, MatchesPlainRun) {
  gen::rng rng(2024);
  for (int round = 0; round < 4; ++round) {
    const std::string text = random_list_text(rng, 60 + round * 50);
    const auto lines = reference::split_lines(text);
    for (const char* cutoff : {"-20", "5", "60", "140"}) {
      const std::string expect = reference::plain_edges(lines, kestravin::parse_cutoff(cutoff));
      for (const auto& k : kestravin::kernel_variants()) {
        if (!k.supported()) continue;
        cli::sandbox box;
        box.put("in.dat", text);
        const auto r = box.run({"in.dat", "out.dat", cutoff}, cli::with_env({{"KESTRAVIN_KERNEL", k.name}}));
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(box.get("out.dat"), expect) << k.name << " cutoff " << cutoff;
      }
    }
  }
}

// Lines of very uneven lengths, so that rows differ widely in cost.
std::string uneven_list(uint64_t seed, int n) {
  gen::family_shape shape;
  shape.lines = n;
  shape.min_len = 5;
  shape.max_len = 125;
  shape.family_size = 5;
  shape.change = 0.1;
  shape.reverse = 0;
  shape.long_family = 1.0 / 9;
  shape.changes = "ACGTN";
  return gen::family_text(seed, shape);
}

TEST(Cli, SameEdgesForEveryThreadCount) {
  for (uint64_t seed : {1u, 2u}) {
    cli::sandbox box;
    box.put("in.dat", uneven_list(seed, 240));
    ASSERT_EQ(box.run({"in.dat", "one.dat", "20"}).status, 0);
    const std::string expect = box.get("one.dat");
    ASSERT_FALSE(expect.empty());
    for (const std::vector<std::string>& threads :
         {std::vector<std::string>{"-t", "2"}, {"--threads", "3"}, {"--threads=0"}, {"-t", "1"}}) {
      std::vector<std::string> args = threads;
      args.insert(args.end(), {"in.dat", "many.dat", "20"});
      const auto r = box.run(args);
      ASSERT_EQ(r.status, 0) << threads[0];
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(box.get("many.dat"), expect) << threads.back();
    }
  }
}

TEST(Cli, PartsConcatenateToTheWholeRun) {
  cli::sandbox box;
  const int rows = 37;
  box.put("in.dat", uneven_list(3, rows));
  ASSERT_EQ(box.run({"in.dat", "whole.dat", "10"}).status, 0);
  const std::string whole = box.get("whole.dat");
  for (int parts : {1, 2, 5, 36, 37, 38, 100}) {
    std::string joined;
    for (int k = 1; k <= parts; ++k) {
      const std::string part = std::to_string(k) + "/" + std::to_string(parts);
      const auto r = box.run({"--part", part, "-t", "2", "in.dat", "part.dat", "10"});
      ASSERT_EQ(r.status, 0) << part;
      joined += box.get("part.dat");
    }
    EXPECT_EQ(joined, whole) << parts << " parts";
  }
  // --part=K/N after the two paths is the part, not a cut-off: the parts
  // at the default cut-off make up the whole run at that cut-off.
  ASSERT_EQ(box.run({"in.dat", "whole5.dat"}).status, 0);
  const std::string whole5 = box.get("whole5.dat");
  ASSERT_NE(whole5, whole);
  std::string joined;
  for (const char* part : {"--part=1/3", "--part=2/3", "--part=3/3"}) {
    const auto r = box.run({"in.dat", "part.dat", part});
    ASSERT_EQ(r.status, 0) << part;
    EXPECT_EQ(r.out, "");
    joined += box.get("part.dat");
  }
  EXPECT_EQ(joined, whole5);
}

TEST(Cli, HelpAndVersion) {
  cli::sandbox box;
  for (const char* flag : {"-h", "--help"}) {
    const auto r = box.run({flag});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--threads", "--part K/N", "--part=K/N", "--progress", "--stats FILE", "--quiet", "--resume",
                               "--help", "--version"})
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  const auto v = box.run({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("Kestravin ", 0), 0u);
  EXPECT_EQ(cli::listing(box.dir()), std::vector<std::string>{});
}

// Without the new options, arguments mean what they always meant: anything
// unknown is a positional, and "--" makes even known options positional.
TEST(Cli, PlainCommandLinesUnchanged) {
  struct plain_case {
    std::vector<std::string> args;
    std::string edges;
    std::string says = "";  // a cut-off word that is no number is noted
  };
  const plain_case cases[] = {
      {{"in.dat", "out.dat", "-3"}, "0\t1\t8\tDiffStrand\n"},
      {{"in.dat", "out.dat", "--", "-x"}, "0\t1\t8\tDiffStrand\n", "note: cut-off '-x' read as 0\n"},
      {{"-q", "in.dat", "out.dat", "9"}, ""},
      {{"--", "in.dat", "out.dat", "-t"}, "0\t1\t8\tDiffStrand\n", "note: cut-off '-t' read as 0\n"},
      {{"in.dat", "--", "out.dat", "-t"}, "0\t1\t8\tDiffStrand\n", "note: cut-off '-t' read as 0\n"},
      // The third positional stays the cut-off wherever --part= stands.
      {{"in.dat", "out.dat", "--part=1/1", "-3"}, "0\t1\t8\tDiffStrand\n"},
      {{"--part=1/1", "in.dat", "out.dat", "9"}, ""},
      {{"--part=2/2", "in.dat", "out.dat", "-3"}, ""},
      {{"in.dat", "-t", "1", "out.dat", "8"}, "0\t1\t8\tDiffStrand\n"},
  };
  for (const auto& c : cases) {
    cli::sandbox box;
    box.put("in.dat", "AAAA\nTTTT\n");
    const auto r = box.run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.says);
    EXPECT_EQ(box.get("out.dat"), c.edges);
  }
}

// The cut-off is read as atoi reads it, and a word it does not read to its
// end as a number in range is said to have been read so, in one line: the
// run, its edges and its status are those of the value read. A clean
// integer, blanks and a sign before it included, says nothing.
TEST(Cli, CutoffWordsThatAreNoCleanNumberAreNoted) {
  const std::pair<std::string, int32_t> noted[] = {
      {"abc", 0},  {"6O", 6},  {"1e2", 1},  {"8.9", 8},  {"", 0},    {"-", 0},   {"+", 0},   {"6 ", 6},
      {"0x10", 0}, {"- 3", 0}, {"2147483648", INT32_MAX}, {"99999999999", INT32_MAX},
      {"-2147483649", INT32_MIN}, {"-99999999999", INT32_MIN}, {"-99999999999999999999", INT32_MIN},
  };
  const std::string clean[] = {"6", "-3", "+4", " 6", "\t\n+6", "007", "-0", "2147483647", "-2147483648"};
  const std::string list = "AAAACCCC\nGGGGTTTT\nAAAAAAAA\nTTTTTTTT\nAAAT\n\n";
  cli::sandbox box;
  box.put("in.dat", list);
  auto edges_at = [&](const std::string& cutoff) {
    const auto r = box.run({"in.dat", "clean.dat", cutoff});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << "'" << cutoff << "' is a clean integer";
    return box.get("clean.dat");
  };
  for (const auto& word : clean) edges_at(word);
  for (const auto& [word, value] : noted) {
    SCOPED_TRACE("'" + word + "'");
    const auto r = box.run({"in.dat", "out.dat", word});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "note: cut-off '" + word + "' read as " + std::to_string(value) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(box.get("out.dat"), edges_at(std::to_string(value)));
  }
  // One line, whatever bytes the word holds; on standard error when the
  // edge list is standard output.
  const auto control = box.run({"in.dat", "out.dat", "6\n7"});
  EXPECT_EQ(control.out, "note: cut-off '6\\x0a7' read as 6\n");
  const auto to_stdout = box.run({"in.dat", "/dev/stdout", "60x"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.out, "");
  EXPECT_EQ(to_stdout.err, "note: cut-off '60x' read as 60\n");
}

}  // namespace
