// The real binary, one fresh directory per case; stdout, files and exit
// statuses compared byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fault_support.h"
#include "run.h"

namespace {

const std::string syntax =
    "Error in sytax!\n"
    "   ./Kestravin <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]\n";
const std::string four_lines = "AAAACCCC\nGGGGTTTT\nAAAAAAAA\nTTTTTTTT\n";

struct run_case {
  const char* name;
  std::string input;
  std::vector<std::string> args;  // after "in.dat out.dat"
  std::string edges;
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
      {"cut-off abc is 0", "AA\nTT\n", {"abc"}, "0\t1\t4\tDiffStrand\n"},
      {"cut-off -3", "AAAA\nTTTT\n", {"-3"}, "0\t1\t8\tDiffStrand\n"},
      {"cut-off 7x is 7", "AAAA\nAAAA\nAAAT\n", {"7x"}, "0\t1\t8\tSameStrand\n"},
      {"cut-off past the 32-bit range", "AAAA\nAAAA\n", {"99999999999"}, ""},
      {"cut-off below the 32-bit range", "\nAAAA\n", {"-99999999999"}, "0\t1\t-8\tSameStrand\n"},
      {"negative cut-off makes every pair an edge", "A\nC\nG\n", {"-2"},
       "0\t1\t-1\tSameStrand\n0\t2\t1\tSameStrand\n1\t2\t-1\tSameStrand\n"},
      {"-x is a cut-off of 0", "AA\nTT\n", {"-x"}, "0\t1\t4\tDiffStrand\n"},
  };
  for (const auto& c : cases) {
    cli::sandbox box;
    box.put("in.dat", c.input);
    std::vector<std::string> args = {"in.dat", "out.dat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = box.run(args);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(box.get("out.dat"), c.edges) << c.name;
    EXPECT_EQ(box.get("in.dat"), c.input) << c.name;
  }
}

TEST(Cli, SyntaxErrorsTouchNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"in.dat"}, {"in.dat", "out.dat", "5", "extra"}, {"--", "in.dat"},
  };
  for (const auto& args : cases) {
    cli::sandbox box;
    box.put("in.dat", four_lines);
    const auto r = box.run(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, syntax);
    EXPECT_EQ(cli::listing(box.dir()), std::vector<std::string>{"in.dat"});
  }
}

TEST(Cli, SamePathForInputAndOutput) {
  cli::sandbox box;
  box.put("list.dat", four_lines);
  const auto r = box.run({"list.dat", "list.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(box.get("list.dat"), "0\t1\t8\tSameStrand\n2\t3\t16\tDiffStrand\n");
}

// Failures that the original run reported as success, or not at all.
TEST(Cli, FailuresAreReported) {
  {  // no TIR list: the exact old message, now with status 1; output untouched
    cli::sandbox box;
    box.put("out.dat", "keep me\n");
    const auto r = box.run({"missing.dat", "out.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "can't open!");
    EXPECT_EQ(box.get("out.dat"), "keep me\n");
  }
  {  // a TIR list that opens but cannot be read
    cli::sandbox box;
    ::mkdir(box.path("dir").c_str(), 0755);
    const auto r = box.run({"dir", "out.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "can't read dir: Is a directory\n");
    EXPECT_FALSE(cli::exists(box.path("out.dat")));
  }
  {  // an edge list that cannot be created
    cli::sandbox box;
    box.put("in.dat", four_lines);
    const auto r = box.run({"in.dat", "nodir/out.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "can't write nodir/out.dat: No such file or directory\n");
  }
  {  // a full disk
    cli::sandbox box;
    box.put("in.dat", four_lines);
    const auto r = box.run({"in.dat", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "can't write /dev/full: No space left on device\n");
    EXPECT_EQ(box.get("in.dat"), four_lines);
  }
}

// Two 100,000-base lines score correctly in well under 100 MB of address
// space (the binary, its libraries and thread stacks included).
TEST(Cli, LongLinesInLittleMemory) {
  if (fault::sanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  cli::sandbox box;
  std::string a(100000, 'A'), b(100000, 'A');
  for (size_t k = 0; k < b.size(); k += 10) b[k] = 'G';  // transitions: +1 each
  box.put("in.dat", a + "\n" + b + "\n");
  const auto r = box.run({"in.dat", "out.dat", "0"}, {}, 100u << 20);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(box.get("out.dat"), "0\t1\t190000\tSameStrand\n");
}

std::string random_list_text(std::mt19937& rng, int n) {
  static const char alphabet[] = "ACGTACGTACGTacgtN\r";
  std::string ancestor;
  std::string text;
  for (int k = 0; k < n; ++k) {
    if (k % 7 == 0) {
      ancestor.assign(10 + rng() % 140, 'A');
      for (auto& c : ancestor) c = alphabet[rng() % 4];
    }
    std::string s;
    for (char c : ancestor) {
      const unsigned r = rng() % 12;
      if (r == 0) continue;
      s += r == 1 ? alphabet[rng() % (sizeof alphabet - 1)] : c;
    }
    if (rng() % 3 == 0) s = efIR(s);
    if (rng() % 17 == 0) s.clear();
    text += s + "\n";
  }
  return text;
}

// The optimised run against the literal one, for random lists and cut-offs,
// with every kernel forced.
TEST(Cli, MatchesPlainRun) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 4; ++round) {
    const std::string text = random_list_text(rng, 60 + round * 50);
    const auto lines = kestravin::split_lines(text);
    for (const char* cutoff : {"-20", "5", "60", "140"}) {
      const std::string expect = kestravin::plain_edges(lines, kestravin::parse_cutoff(cutoff));
      for (const auto& k : kestravin::kernel_variants()) {
        if (!k.supported()) continue;
        cli::sandbox box;
        box.put("in.dat", text);
        const auto r = box.run({"in.dat", "out.dat", cutoff}, {{"KESTRAVIN_KERNEL", k.name}});
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(box.get("out.dat"), expect) << k.name << " cutoff " << cutoff;
      }
    }
  }
}

}  // namespace
