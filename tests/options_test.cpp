// Options: threads, slices of the pairs, help; and that plain command lines
// behave as they always did.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

// Runs the program from the command line and checks its exit status, printed text and the files
// left behind. The thread and part tests use the program as its own yardstick: one plain run
// writes the whole edge list, and runs with options must reproduce it byte for byte. Rejected
// command lines must end with this usage text, while accepted ones are checked against edges
// worked out by hand. The last test needs a terminal and first sizes its own workload by timing
// quiet runs.
const std::string syntax =
    "Error in sytax!\n"
    "   ./Kestravin <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]\n";

// Lines of very uneven lengths, so that rows differ widely in cost.
std::string uneven_list(unsigned seed, int n) {
  // The standard fixes this generator's sequence and the code takes plain remainders of it, so a
  // seed gives the same list with every library.
  std::mt19937 rng(seed);
  std::string text, family;
  for (int k = 0; k < n; ++k) {
    // Five lines in a row derive from one family, so they score high together; k = 0 fills the
    // family before its first use.
    if (k % 5 == 0) {
      // About one family in nine has 600 to 1499 bases, the others 5 to 124.
      family.assign(rng() % 9 == 0 ? 600 + rng() % 900 : 5 + rng() % 120, 'A');
      for (auto& c : family) c = "ACGT"[rng() % 4];
    }
    std::string s = family;
    // About a tenth of the bases are redrawn, sometimes to the same letter or to N; lengths stay
    // the family's.
    for (auto& c : s)
      if (rng() % 10 == 0) c = "ACGTN"[rng() % 5];
    text += s + "\n";
  }
  return text;
}

TEST(Options, SameEdgesForEveryThreadCount) {
  for (unsigned seed : {1u, 2u}) {
    cli::sandbox box;
    box.put("in.dat", uneven_list(seed, 240));
    ASSERT_EQ(box.run({"in.dat", "one.dat", "20"}).status, 0);
    const std::string expect = box.get("one.dat");
    ASSERT_FALSE(expect.empty());
    // The yardstick run names no thread count, so "-t 1" ties it to a single thread as well, and 0
    // must be accepted as a count.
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

TEST(Options, PartsConcatenateToTheWholeRun) {
  cli::sandbox box;
  const int rows = 37;
  box.put("in.dat", uneven_list(3, rows));
  ASSERT_EQ(box.run({"in.dat", "whole.dat", "10"}).status, 0);
  const std::string whole = box.get("whole.dat");
  // Counts just below, at and above the 37 rows, and 100, where some parts have no row at all.
  for (int parts : {1, 2, 5, 36, 37, 38, 100}) {
    std::string joined;
    for (int k = 1; k <= parts; ++k) {
      const std::string part = std::to_string(k) + "/" + std::to_string(parts);
      const auto r = box.run({"--part", part, "-t", "2", "in.dat", "part.dat", "10"});
      ASSERT_EQ(r.status, 0) << part;
      // Every part writes the same file, so one without edges must still empty it, or the previous
      // part's edges would be joined twice.
      joined += box.get("part.dat");
    }
    EXPECT_EQ(joined, whole) << parts << " parts";
  }
}

TEST(Options, BadValuesTouchNothing) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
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
  };
  for (const auto& [args, message] : cases) {
    cli::sandbox box;
    box.put("in.dat", "ACGT\nACGT\n");
    const auto r = box.run(args);
    EXPECT_EQ(r.status, 255) << args[0];
    EXPECT_EQ(r.out, message + syntax);
    // The input is valid here, so an output file would show that work began before the options
    // were checked.
    EXPECT_EQ(cli::listing(box.dir()), std::vector<std::string>{"in.dat"});
  }
}

TEST(Options, HelpAndVersion) {
  cli::sandbox box;
  for (const char* flag : {"-h", "--help"}) {
    const auto r = box.run({flag});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--threads", "--part", "--quiet", "--help", "--version"})
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  const auto v = box.run({"--version"});
  EXPECT_EQ(v.status, 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(v.out.rfind("Kestravin ", 0), 0u);
  EXPECT_EQ(cli::listing(box.dir()), std::vector<std::string>{});
}

// Without the new options, arguments mean what they always meant: anything
// unknown is a positional, and "--" makes even known options positional.
TEST(Options, PlainCommandLinesUnchanged) {
  // On the opposite strand TTTT reads AAAA, four matches at +2, hence 8. On the same strand four
  // mismatches at -1 give -4, below even the cut-off -3, so the edge is DiffStrand. A cut-off of 8
  // keeps it and 9 drops it.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"in.dat", "out.dat", "-3"}, "0\t1\t8\tDiffStrand\n"},
      {{"in.dat", "out.dat", "-x"}, "0\t1\t8\tDiffStrand\n"},
      {{"-q", "in.dat", "out.dat", "9"}, ""},
      {{"--", "in.dat", "out.dat", "-t"}, "0\t1\t8\tDiffStrand\n"},
      {{"in.dat", "-t", "1", "out.dat", "8"}, "0\t1\t8\tDiffStrand\n"},
  };
  for (const auto& [args, edges] : cases) {
    cli::sandbox box;
    box.put("in.dat", "AAAA\nTTTT\n");
    const auto r = box.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(box.get("out.dat"), edges);
  }
  // Each of these leaves four positionals, one more than the syntax takes. "--part=1/2" counts as
  // one because only the two-word form of that option is known.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-x", "in.dat", "out.dat", "5"}, {"--", "-t", "1", "in.dat", "out.dat"},
        {"--part=1/2", "in.dat", "out.dat", "5"}}) {
    cli::sandbox box;
    box.put("in.dat", "AAAA\nTTTT\n");
    const auto r = box.run(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, syntax);
  }
}

}  // namespace

namespace {

// Progress appears only on a terminal: run under script(1), which gives the
// program a pseudo-terminal, with a workload slowed to a few seconds by the
// scalar kernel.
TEST(Options, ProgressOnlyOnATerminal) {
  if (::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) not available";
  cli::sandbox box;
  std::mt19937 rng(5);
  std::string text;
  int lines = 0;
  auto grow = [&](int count) {
    for (int k = 0; k < count; ++k, ++lines) {
      std::string s(150, 'A');
      for (auto& c : s) c = "ACGT"[rng() % 4];
      text += s + "\n";
    }
    box.put("in.dat", text);
  };
  // With -e, script returns the program's own exit status, which the checks below rely on; -c
  // takes the command and the typescript is discarded.
  auto run = [&](const char* options) {
    const std::string command = std::string(KESTRAVIN_BINARY) + options + " in.dat out.dat 200";
    return box.exec({"script", "-qfec", command, "/dev/null"}, {{"KESTRAVIN_KERNEL", "scalar"}});
  };
  // Quiet first, which also times the run: progress waits a second before
  // it shows, so the list grows until a run takes clearly longer than that.
  grow(300);
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    const auto quiet = run(" -q");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("pairs ("), std::string::npos) << quiet.out;
    // The line limit ends the loop on a machine too fast to reach 1.6 seconds. Pairs grow with the
    // square of the lines, so a quarter more lines costs about half as much time again.
    if (seconds >= 1.6 || lines >= 4800) break;
    grow(lines / 4);
  }
  const auto r = run("");
  ASSERT_EQ(r.status, 0) << r.out;
  // The total counts each unordered pair once: 300 lines give "/44850 pairs (".
  const std::string total = "/" + std::to_string(int64_t{lines} * (lines - 1) / 2) + " pairs (";
  EXPECT_NE(r.out.find(total), std::string::npos) << r.out;
  // The last thing written clears the line.
  ASSERT_GE(r.out.size(), 4u);
  // Carriage return, then the terminal sequence that erases to the end of the line: four
  // characters in all.
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "\r\033[K");
}

}  // namespace
