// --against LIBRARY and --best K on the real binary, one fresh directory per
// case: every cross pair against the plain scoring, the best hits against a
// selection made by sorting the whole cross edge list, parts, resumed runs,
// the files beside the edge list, and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "compare/compare.h"
#include "driver/io/edge_format.h"
#include "generators.h"
#include "messages.h"
#include "process.h"

namespace {

// Both strands of every pair of a list and a library, by the plain scoring:
// the opposite strand against the reverse complement of the library record.
struct library_scores {
  std::vector<std::vector<int32_t>> same, diff;
  library_scores(const std::vector<std::string>& list, const std::vector<std::string>& library) {
    std::vector<std::string> reverse;
    for (const auto& s : library) reverse.push_back(efIR(s));
    for (const auto& a : list) {
      same.emplace_back();
      diff.emplace_back();
      for (size_t j = 0; j < library.size(); ++j) {
        same.back().push_back(distance_calculate(a, library[j]));
        diff.back().push_back(distance_calculate(a, reverse[j]));
      }
    }
  }

  // Row i's edges at `cutoff`, ascending j, with the square run's rule.
  std::vector<kestravin::edge> row(size_t i, int32_t cutoff) const {
    std::vector<kestravin::edge> out;
    for (size_t j = 0; j < same[i].size(); ++j) {
      if (same[i][j] >= cutoff)
        out.push_back({static_cast<int32_t>(j), same[i][j], true});
      else if (diff[i][j] >= cutoff)
        out.push_back({static_cast<int32_t>(j), diff[i][j], false});
    }
    return out;
  }

  // The edge list, every row's `best` best edges (0: all): the whole row
  // sorted by the ranking, its first `best` taken, put back in j order.
  std::string edges(int32_t cutoff, int32_t best = 0, size_t first = 0, size_t last = SIZE_MAX) const {
    std::string out;
    for (size_t i = first; i < std::min(last, same.size()); ++i) {
      std::vector<kestravin::edge> r = row(i, cutoff);
      if (best > 0 && r.size() > static_cast<size_t>(best)) {
        std::sort(r.begin(), r.end(), [](const kestravin::edge& a, const kestravin::edge& b) {
          return std::make_tuple(-a.score, !a.same_strand, a.j) < std::make_tuple(-b.score, !b.same_strand, b.j);
        });
        r.resize(static_cast<size_t>(best));
        std::sort(r.begin(), r.end(), [](const kestravin::edge& a, const kestravin::edge& b) { return a.j < b.j; });
      }
      for (const auto& e : r) kestravin::format_edge(out, static_cast<int32_t>(i), e);
    }
    return out;
  }
};

std::string lines_text(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& s : lines) out += s + "\n";
  return out;
}

std::string fasta_text(const std::vector<std::string>& lines, const std::string& prefix) {
  std::string out;
  for (size_t k = 0; k < lines.size(); ++k) out += ">" + prefix + std::to_string(k) + " record\n" + lines[k] + "\n";
  return out;
}

// Candidates and a library made to tie: relatives of the candidates'
// families, exact duplicates of library records, and records next to their
// own reverse complement (the same score on the two strands of a line).
struct workload {
  std::vector<std::string> list, library;
};

workload tied_workload(uint64_t seed, int lines, int records) {
  gen::rng r(seed);
  gen::family_shape shape;
  shape.lines = lines;
  shape.min_len = 20;
  shape.max_len = 70;
  shape.family_size = 5;
  shape.unrelated = 0.2;
  workload w;
  w.list = gen::family_lines(r, shape);
  while (static_cast<int>(w.library.size()) < records) {
    const std::string& from = w.list[r() % w.list.size()];
    switch (r() % 4) {
      case 0: w.library.push_back(gen::mutate(r, from, 0.1)); break;
      case 1: w.library.push_back(from); break;
      case 2: w.library.push_back(efIR(from)); break;
      default: w.library.push_back(gen::random_sequence(r, 20 + r() % 50, gen::bases)); break;
    }
    if (r() % 3 == 0) w.library.push_back(w.library.back());                    // a duplicate record
    if (r() % 3 == 0) w.library.push_back(efIR(w.library.back()));  // both strands
  }
  return w;
}

const workload& shared_workload() {
  static const workload w = tied_workload(31, 90, 60);
  return w;
}
const library_scores& shared_scores() {
  static const library_scores s(shared_workload().list, shared_workload().library);
  return s;
}

// A sandbox with the shared list (list.dat) and library (lib.dat).
struct against_box : cli::sandbox {
  against_box() {
    put("list.dat", lines_text(shared_workload().list));
    put("lib.dat", lines_text(shared_workload().library));
  }
};

TEST(Against, EveryPairAsThePlainScoring) {
  const library_scores& scores = shared_scores();
  for (const char* cutoff : {"-20", "20", "45", "90"})
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(std::string("cut-off ") + cutoff + ", -t " + threads);
      against_box box;
      const auto r = box.run({"--against", "lib.dat", "-t", threads, "list.dat", "out.dat", cutoff});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(expected::without_base_notes(r.out), "");
      EXPECT_EQ(r.err, "");
      const std::string want = scores.edges(std::stoi(cutoff));
      EXPECT_TRUE(box.get("out.dat") == want) << "differs from the plain scoring";
      EXPECT_FALSE(want.empty());
    }
}

// The ties are real: some row has two hits of one score on both strands,
// and some row has duplicate records among its hits.
TEST(Against, TheWorkloadHasTies) {
  const library_scores& scores = shared_scores();
  bool strand_tie = false, same_tie = false;
  for (size_t i = 0; i < scores.same.size(); ++i) {
    const auto row = scores.row(i, 20);
    for (size_t a = 0; a < row.size(); ++a)
      for (size_t b = a + 1; b < row.size(); ++b)
        if (row[a].score == row[b].score) (row[a].same_strand == row[b].same_strand ? same_tie : strand_tie) = true;
  }
  EXPECT_TRUE(strand_tie);
  EXPECT_TRUE(same_tie);
}

TEST(Against, BestHitsAsASortedSelection) {
  const library_scores& scores = shared_scores();
  for (const int32_t best : {1, 2, 3, 7, 1000})
    for (const char* cutoff : {"20", "45"})
      for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE("--best " + std::to_string(best) + ", cut-off " + cutoff + ", -t " + threads);
        against_box box;
        const auto r = box.run(
            {"--against", "lib.dat", "--best", std::to_string(best), "-t", threads, "list.dat", "out.dat", cutoff});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(expected::without_base_notes(r.out), "");
        EXPECT_TRUE(box.get("out.dat") == scores.edges(std::stoi(cutoff), best)) << "differs from the selection";
      }
  // --best as large as the library keeps every hit.
  against_box box;
  ASSERT_EQ(box.run({"--against", "lib.dat", "--best=1000", "list.dat", "out.dat", "20"}).status, 0);
  EXPECT_TRUE(box.get("out.dat") == scores.edges(20));
}

// Hand-made ties at the first place: the same score on both strands and
// from two identical records; the ranking decides, not the order found.
TEST(Against, TiesAtTheCutOffPlaceAreBrokenByStrandThenIndex) {
  struct tie_case {
    const char* name;
    std::string library;
    const char* best;
    std::string edges;
  };
  // AAAACCCC against itself scores 16 (SameStrand); against GGGGTTTT, its
  // reverse complement, 16 on the opposite strand.
  const tie_case cases[] = {
      {"opposite strand first in the file", "GGGGTTTT\nAAAACCCC\n", "1", "0\t1\t16\tSameStrand\n"},
      {"opposite strand after", "AAAACCCC\nGGGGTTTT\n", "1", "0\t0\t16\tSameStrand\n"},
      {"identical records: the lower j", "GGGGTTTT\nAAAACCCC\nAAAACCCC\n", "1", "0\t1\t16\tSameStrand\n"},
      {"identical records: two kept, in j order", "AAAACCCC\nGGGGTTTT\nAAAACCCC\n", "2",
       "0\t0\t16\tSameStrand\n0\t2\t16\tSameStrand\n"},
      {"all three, in j order", "AAAACCCC\nGGGGTTTT\nAAAACCCC\n", "3",
       "0\t0\t16\tSameStrand\n0\t1\t16\tDiffStrand\n0\t2\t16\tSameStrand\n"},
      {"the higher score before the strand", "AAAACCCA\nGGGGTTTT\n", "1", "0\t1\t16\tDiffStrand\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("list.dat", "AAAACCCC\n");
    box.put("lib.dat", c.library);
    const auto r = box.run({"--against", "lib.dat", "--best", c.best, "list.dat", "out.dat", "10"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(box.get("out.dat"), c.edges);
  }
}

TEST(Against, PartsConcatenateToTheWhole) {
  const library_scores& scores = shared_scores();
  const size_t n = shared_workload().list.size();
  for (const char* best : {"0", "2"})
    for (const int parts : {1, 2, 3, 7, 90, 100}) {
      SCOPED_TRACE(std::string("--best ") + best + ", " + std::to_string(parts) + " parts");
      against_box box;
      std::string joined;
      for (int k = 1; k <= parts; ++k) {
        std::vector<std::string> args = {"--against", "lib.dat", "--part", std::to_string(k) + "/" + std::to_string(parts)};
        if (std::string(best) != "0") args.insert(args.end(), {"--best", best});
        args.insert(args.end(), {"-t", "2", "list.dat", "out.dat", "20"});
        const auto r = box.run(args);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string part = box.get("out.dat");
        // Every row has as many pairs, so the parts are slices of rows as
        // even as they can be.
        EXPECT_EQ(part, scores.edges(20, std::stoi(best), n * (k - 1) / parts, n * k / parts)) << "part " << k;
        joined += part;
      }
      EXPECT_TRUE(joined == scores.edges(20, std::stoi(best)));
    }
}

// A cut file and its record marked running, as a killed run leaves them,
// resumed to the end: the bytes of one uninterrupted run.
TEST(Against, ResumedRunsEndAsOneRun) {
  for (const char* best : {"0", "1", "3"}) {
    against_box box;
    std::vector<std::string> args = {"--resume", "--against", "lib.dat", "-t", "2", "list.dat", "out.dat", "20"};
    if (std::string(best) != "0") args.insert(args.begin() + 1, {"--best", best});
    ASSERT_EQ(box.run(args).status, 0);
    const std::string full = box.get("out.dat"), record = box.get("out.dat.kestravin");
    ASSERT_EQ(full, shared_scores().edges(20, std::stoi(best)));
    ASSERT_NE(record.find("\nagainst: "), std::string::npos);
    const std::string running = cli::running_record(record);
    for (const double share : {0.0, 0.01, 0.2, 0.5, 0.77, 0.999}) {
      for (const bool at_line : {false, true}) {
        SCOPED_TRACE(std::string("--best ") + best + ", cut at " + std::to_string(share) + (at_line ? ", a line end" : ""));
        size_t at = static_cast<size_t>(static_cast<double>(full.size()) * share);
        if (at_line) at = full.find('\n', at) + 1;
        box.put("out.dat", full.substr(0, at));
        box.put("out.dat.kestravin", running);
        const auto r = box.run(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(expected::without_base_notes(r.out), expected::resumed(full.substr(0, at)));
        EXPECT_TRUE(box.get("out.dat") == full) << "differs from the uninterrupted run";
        EXPECT_EQ(box.get("out.dat.kestravin"), record);
      }
    }
  }
}

// The library in the run record: another library, another --best, or a
// square run in place of one against a library, or the reverse, is named.
TEST(Against, ResumeRefusesAnotherRun) {
  struct refused_resume {
    const char* name;
    std::vector<std::string> first, again;  // options before "list.dat out.dat 20"
    std::string says;                       // after "can't resume out.dat: "
  };
  against_box probe;
  probe.put("lib2.dat", "ACGTACGTAAAA\n");
  ASSERT_EQ(probe.run({"--against", "lib.dat", "list.dat", "out.dat", "20"}).status, 0);
  const std::string record = probe.get("out.dat.kestravin");
  const size_t from = record.find("\nagainst: ") + 10;
  const std::string library = record.substr(from, record.find('\n', from) - from);
  EXPECT_EQ(library.substr(0, library.find(',')), std::to_string(shared_workload().library.size()) + " sequences");
  const refused_resume cases[] = {
      {"another library", {"--against", "lib.dat"}, {"--against", "lib2.dat"}, "the library was " + library},
      {"another --best", {"--against", "lib.dat", "--best", "2"}, {"--against", "lib.dat", "--best", "3"},
       "--best was 2"},
      {"--best where there was none", {"--against", "lib.dat"}, {"--against", "lib.dat", "--best", "3"},
       "--best was all"},
      {"a square run's file", {}, {"--against", "lib.dat"}, "it was not run against a library"},
      {"a file of a run against a library", {"--against", "lib.dat"}, {}, "it was run against a library"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    against_box box;
    box.put("lib2.dat", "ACGTACGTAAAA\n");
    std::vector<std::string> args = c.first;
    args.insert(args.end(), {"list.dat", "out.dat", "20"});
    ASSERT_EQ(box.run(args).status, 0);
    const std::string edges = box.get("out.dat"), kept = box.get("out.dat.kestravin");
    args = c.again;
    args.insert(args.end(), {"--resume", "list.dat", "out.dat", "20"});
    const auto r = box.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(expected::without_base_notes(r.out), "can't resume out.dat: " + c.says + "\n");
    EXPECT_EQ(box.get("out.dat"), edges);
    EXPECT_EQ(box.get("out.dat.kestravin"), kept);
  }
}

// Every refusal: what is said, the status, and the files left.
TEST(Against, Refusals) {
  struct refusal {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string says;                // standard output
    std::vector<std::string> files;  // the directory afterwards
  };
  const std::vector<std::string> inputs = {"lib.dat", "list.dat"};
  const std::string syntax = expected::syntax;
  const refusal cases[] = {
      {"a library that does not exist", {"--against", "nope.dat", "list.dat", "out.dat"}, 1,
       "can't read nope.dat: No such file or directory\n", inputs},
      {"a library that is a directory", {"--against", ".", "list.dat", "out.dat"}, 1, "can't read .: Is a directory\n",
       inputs},
      {"a damaged compressed library", {"--against", "bad.gz", "list.dat", "out.dat"}, 1, "",
       {"bad.gz", "lib.dat", "list.dat"}},
      {"both on standard input", {"--against", "-", "-", "out.dat"}, 255,
       "the list and the library cannot both be standard input\n" + syntax, inputs},
      {"the library is the edge list", {"--against", "lib.dat", "list.dat", "lib.dat"}, 1,
       "can't write lib.dat: it is the library file\n", inputs},
      {"the library is the node table", {"--against", "lib.dat", "--nodes", "./lib.dat", "list.dat", "out.dat"}, 1,
       "can't write ./lib.dat: it is the library file\n", inputs},
      {"the library is the summary", {"--against", "lib.dat", "--stats=lib.dat", "list.dat", "out.dat"}, 1,
       "can't write lib.dat: it is the library file\n", inputs},
      {"the list is the edge list still", {"--against", "lib.dat", "list.dat", "list.dat"}, 1,
       "can't write list.dat: it is the input file\n", inputs},
      {"--families", {"--against", "lib.dat", "--families", "f.tsv", "list.dat", "out.dat"}, 255,
       "--families cannot be used with --against\n" + syntax, inputs},
      {"--best without --against", {"--best", "1", "list.dat", "out.dat"}, 255, "--best needs --against\n" + syntax,
       inputs},
      {"--best 0", {"--against", "lib.dat", "--best", "0", "list.dat", "out.dat"}, 255,
       "invalid best count '0' (expected a positive integer)\n" + syntax, inputs},
      {"--best -1", {"--against", "lib.dat", "--best", "-1", "list.dat", "out.dat"}, 255,
       "invalid best count '-1' (expected a positive integer)\n" + syntax, inputs},
      {"--best=x", {"--against", "lib.dat", "--best=x", "list.dat", "out.dat"}, 255,
       "invalid best count 'x' (expected a positive integer)\n" + syntax, inputs},
      {"--best=", {"--against", "lib.dat", "--best=", "list.dat", "out.dat"}, 255,
       "invalid best count '' (expected a positive integer)\n" + syntax, inputs},
      {"--best past 32 bits", {"--against", "lib.dat", "--best", "4294967296", "list.dat", "out.dat"}, 255,
       "invalid best count '4294967296' (expected a positive integer)\n" + syntax, inputs},
      {"--best with no value", {"list.dat", "out.dat", "--best"}, 255, "missing value for --best\n" + syntax, inputs},
      {"--against with no value", {"list.dat", "out.dat", "--against"}, 255, "missing value for --against\n" + syntax,
       inputs},
      {"--against=", {"--against=", "list.dat", "out.dat"}, 255, "missing file name for --against\n" + syntax, inputs},
      {"a name shared in the library", {"--against", "dup.fa", "--labels", "list.dat", "out.dat"}, 1,
       "can't label dup.fa: the name b is used by records 1 and 2\n", {"dup.fa", "lib.dat", "list.dat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("list.dat", "AAAACCCC\nGGGGTTTT\n");
    box.put("lib.dat", "AAAACCCC\n");
    if (c.files.size() > 2) box.put(c.files[0], c.files[0] == "bad.gz" ? std::string("\x1f\x8b\x08\x00garbage", 11)
                                                                    : ">a\nAC\n>b\nAG\n>b\nAT\n");
    const auto r = box.run(c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.files[0] == "bad.gz")
      EXPECT_EQ(r.out.rfind("can't read bad.gz: ", 0), 0u) << r.out;
    else
      EXPECT_EQ(r.out, c.says);
    EXPECT_EQ(cli::listing(box.dir()), c.files);
    EXPECT_EQ(box.get("lib.dat"), "AAAACCCC\n");
    EXPECT_EQ(box.get("list.dat"), "AAAACCCC\nGGGGTTTT\n");
  }
}

// One stream read as both files would leave the second one empty: standard
// input under its two names, and one pipe named twice, are refused; a file
// or a device that reads alike each time it is opened is not.
TEST(Against, OneStreamIsNotTwoFiles) {
  struct stream_case {
    const char* name;
    std::string shell;  // run in the sandbox; BIN is the binary
    int status;
    std::string says;
  };
  const std::string refused = "the list and the library cannot both be standard input\n" + std::string(expected::syntax);
  const stream_case cases[] = {
      {"- and /dev/stdin from a pipe", "cat list.dat | BIN --against /dev/stdin - out.dat", 255, refused},
      // Standard input from a file: /dev/stdin opens that file afresh.
      {"- and /dev/stdin from a file", "BIN --against /dev/stdin - out.dat < list.dat", 0, ""},
      {"/dev/stdin and -", "cat list.dat | BIN --against - /dev/stdin out.dat", 255, refused},
      {"one FIFO twice", "mkfifo p && BIN --against p p out.dat", 255, refused},
      {"/dev/null twice", "BIN --against /dev/null /dev/null out.dat", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("list.dat", "AAAACCCC\nGGGGTTTT\n");
    std::string shell = c.shell;
    shell.replace(shell.find("BIN"), 3, cli::binary_command());
    const auto r = box.exec({"sh", "-c", shell});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.says);
    EXPECT_EQ(cli::exists(box.path("out.dat")), c.status == 0);
  }
}

// The library in every form the list may take, standard input included;
// an empty library, an empty edge list.
TEST(Against, LibraryForms) {
  const auto& w = shared_workload();
  const std::string want = shared_scores().edges(30, 1);
  struct form_case {
    const char* name;
    std::string library;     // lib file content, written as is
    const char* compress;    // a program run over it, or nullptr
    bool on_stdin;
  };
  const form_case cases[] = {
      {"one a line", lines_text(w.library), nullptr, false},
      {"FASTA", fasta_text(w.library, "known"), nullptr, false},
      {"FASTA, gzip", fasta_text(w.library, "known"), "gzip", false},
      {"one a line, zstd", lines_text(w.library), "zstd", false},
      {"FASTA on standard input", fasta_text(w.library, "known"), nullptr, true},
      {"FASTA, gzip, on standard input", fasta_text(w.library, "known"), "gzip", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("list.dat", lines_text(w.list));
    box.put("lib", c.library);
    if (c.compress) {
      ASSERT_EQ(box.exec({c.compress, "-q", "-f", "lib"}).status, 0);
    }
    const std::string lib = c.compress ? std::string("lib.") + (std::string(c.compress) == "gzip" ? "gz" : "zst") : "lib";
    const auto r = c.on_stdin ? box.exec({"sh", "-c", cli::binary_command() + " --against - --best 1 list.dat out.dat 30 < " + lib})
                              : box.run({"--against", lib, "--best", "1", "list.dat", "out.dat", "30"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(expected::without_base_notes(r.out), "");
    EXPECT_TRUE(box.get("out.dat") == want);
  }
  for (const char* empty : {"", ">only a name\n"}) {
    cli::sandbox box;
    box.put("list.dat", lines_text(w.list));
    box.put("lib", empty);
    const auto r = box.run({"--against", "lib", "--best", "1", "--stats", "s.json", "list.dat", "out.dat", "30"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(expected::without_base_notes(r.out), "");
    // A FASTA record with no sequence is an empty sequence, below cut-off 30.
    EXPECT_EQ(box.get("out.dat"), "");
    EXPECT_NE(box.get("s.json").find(std::string("\"library_lines\": ") + (*empty ? "1" : "0") + ",\n"),
              std::string::npos);
  }
}

TEST(Against, LabelsFromBothFiles) {
  cli::sandbox box;
  box.put("cands.fa", ">c1 new\nAAAACCCC\n>c2\nTTTTTTTA\n>c3\nGATTACA\n");
  box.put("known.fa", ">famA\nAAAACCCA\n>famB\nTAAAAAAA\n>famC\nAAAACCCC\n");
  box.put("plain.dat", "AAAACCCC\nTTTTTTTA\n");
  const auto r = box.run({"--against", "known.fa", "--best", "1", "--labels", "cands.fa", "out.dat", "10"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(box.get("out.dat"), "c1\tfamC\t16\tSameStrand\nc2\tfamB\t16\tDiffStrand\n");
  // A list of one sequence a line keeps its indices beside the library's names.
  ASSERT_EQ(box.run({"--against", "known.fa", "--labels", "plain.dat", "out.dat", "13"}).status, 0);
  EXPECT_EQ(box.get("out.dat"),
            "0\tfamA\t13\tSameStrand\n0\tfamC\t16\tSameStrand\n1\tfamB\t16\tDiffStrand\n");
}

// One node table: the list's lines, then the library's records, with the
// file each is in and its edge lines; 0 marks a line with no hit, "-" one
// of another part.
TEST(Against, NodeTable) {
  struct node_case {
    const char* name;
    std::vector<std::string> options;
    std::string edges, nodes;
  };
  const node_case cases[] = {
      {"every hit", {},
       "c1\tfamA\t13\tSameStrand\nc1\tfamC\t16\tSameStrand\nc2\tfamB\t16\tDiffStrand\n",
       "0\tc1\t8\tlist\t2\n1\tc2\t8\tlist\t1\n2\tc3\t7\tlist\t0\n"
       "0\tfamA\t8\tlibrary\t1\n1\tfamB\t8\tlibrary\t1\n2\tfamC\t8\tlibrary\t1\n"},
      {"best hit", {"--best", "1"}, "c1\tfamC\t16\tSameStrand\nc2\tfamB\t16\tDiffStrand\n",
       "0\tc1\t8\tlist\t1\n1\tc2\t8\tlist\t1\n2\tc3\t7\tlist\t0\n"
       "0\tfamA\t8\tlibrary\t0\n1\tfamB\t8\tlibrary\t1\n2\tfamC\t8\tlibrary\t1\n"},
      {"the second of two parts", {"--part", "2/2"}, "c2\tfamB\t16\tDiffStrand\n",
       "0\tc1\t8\tlist\t-\n1\tc2\t8\tlist\t1\n2\tc3\t7\tlist\t0\n"
       "0\tfamA\t8\tlibrary\t0\n1\tfamB\t8\tlibrary\t1\n2\tfamC\t8\tlibrary\t0\n"},
      {"four threads", {"-t", "4"},
       "c1\tfamA\t13\tSameStrand\nc1\tfamC\t16\tSameStrand\nc2\tfamB\t16\tDiffStrand\n",
       "0\tc1\t8\tlist\t2\n1\tc2\t8\tlist\t1\n2\tc3\t7\tlist\t0\n"
       "0\tfamA\t8\tlibrary\t1\n1\tfamB\t8\tlibrary\t1\n2\tfamC\t8\tlibrary\t1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("cands.fa", ">c1 new\nAAAACCCC\n>c2\nTTTTTTTA\n>c3\nGATTACA\n");
    box.put("known.fa", ">famA\nAAAACCCA\n>famB\nTAAAAAAA\n>famC\nAAAACCCC\n");
    std::vector<std::string> args = {"--against", "known.fa", "--labels", "--nodes", "nodes.tsv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"cands.fa", "out.dat", "13"});
    const auto r = box.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(box.get("out.dat"), c.edges);
    EXPECT_EQ(box.get("nodes.tsv"), c.nodes);
  }
  // Resumed, the kept lines count too.
  cli::sandbox box;
  box.put("cands.fa", ">c1 new\nAAAACCCC\n>c2\nTTTTTTTA\n>c3\nGATTACA\n");
  box.put("known.fa", ">famA\nAAAACCCA\n>famB\nTAAAAAAA\n>famC\nAAAACCCC\n");
  const std::vector<std::string> args = {"--resume", "--against", "known.fa", "--nodes", "nodes.tsv", "cands.fa",
                                         "out.dat", "13"};
  ASSERT_EQ(box.run(args).status, 0);
  const std::string full = box.get("out.dat"), nodes = box.get("nodes.tsv"), record = box.get("out.dat.kestravin");
  EXPECT_EQ(nodes, "0\tc1\t8\tlist\t2\n1\tc2\t8\tlist\t1\n2\tc3\t7\tlist\t0\n"
                   "0\tfamA\t8\tlibrary\t1\n1\tfamB\t8\tlibrary\t1\n2\tfamC\t8\tlibrary\t1\n");
  box.put("out.dat", full.substr(0, full.find('\n') + 1));
  box.put("out.dat.kestravin", cli::running_record(record));
  ::unlink(box.path("nodes.tsv").c_str());
  ASSERT_EQ(box.run(args).status, 0);
  EXPECT_EQ(box.get("out.dat"), full);
  EXPECT_EQ(box.get("nodes.tsv"), nodes);
}

// The summary counts the library and the cross pairs.
TEST(Against, Summary) {
  const library_scores& scores = shared_scores();
  const auto& w = shared_workload();
  against_box box;
  ASSERT_EQ(box.run({"--against", "lib.dat", "--best", "2", "--stats", "s.json", "--part", "2/3", "list.dat",
                     "out.dat", "20"}).status, 0);
  const std::string json = box.get("s.json");
  const size_t n = w.list.size(), first = n / 3, last = 2 * n / 3;
  const uint64_t pairs = (last - first) * w.library.size();
  uint64_t same_hits = 0, same_kept = 0, diff_kept = 0;
  for (size_t i = first; i < last; ++i)
    for (const auto& e : scores.row(i, 20)) same_hits += e.same_strand;
  const std::string edges = box.get("out.dat");
  for (size_t at = 0; at < edges.size(); at = edges.find('\n', at) + 1)
    ++(edges.compare(edges.find("Strand", at) - 4, 4, "Same") == 0 ? same_kept : diff_kept);
  for (const std::string& line :
       {"\"lines\": " + std::to_string(n) + ",\n", "\"library_lines\": " + std::to_string(w.library.size()) + ",\n",
        std::string("\"best\": 2,\n"), "\"pairs\": " + std::to_string(pairs) + ",\n",
        "\"pairs_opposite_strand\": " + std::to_string(pairs - same_hits) + ",\n",
        "\"pairs_this_process\": " + std::to_string(pairs) + ",\n",
        "\"edges_same_strand\": " + std::to_string(same_kept) + ",\n",
        "\"edges_opposite_strand\": " + std::to_string(diff_kept) + ",\n"})
    EXPECT_NE(json.find(line), std::string::npos) << line;
  // A square run's summary has neither key.
  ASSERT_EQ(box.run({"--stats", "t.json", "list.dat", "out.dat", "20"}).status, 0);
  EXPECT_EQ(box.get("t.json").find("library_lines"), std::string::npos);
}

// A compressed edge list holds the same lines, on any thread count.
TEST(Against, CompressedEdgeLists) {
  const std::string want = shared_scores().edges(20, 2);
  for (const char* name : {"out.gz", "out.zst"})
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(std::string(name) + ", -t " + threads);
      against_box box;
      const auto r = box.run({"--against", "lib.dat", "--best", "2", "-t", threads, "list.dat", name, "20"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(expected::without_base_notes(r.out), "");
      const std::string tool = std::string(name) == "out.gz" ? "gzip" : "zstd";
      const auto d = box.exec({"sh", "-c", tool + " -dc " + name + " > plain.dat"});
      ASSERT_EQ(d.status, 0) << d.err;
      EXPECT_TRUE(box.get("plain.dat") == want);
    }
}

// Progress counts the cross pairs: lines times records, or a part's rows'.
TEST(Against, ProgressCountsLibraryPairs) {
  struct progress_case {
    std::vector<std::string> options;
    std::string starts;
  };
  const progress_case cases[] = {
      {{}, "finished: 9 pairs, 3 edges in "},
      {{"--best", "1"}, "finished: 9 pairs, 2 edges in "},
      {{"--part", "3/3"}, "finished: 3 pairs, 0 edges in "},
      {{"-t", "3", "--part", "1/2"}, "finished: 3 pairs, 2 edges in "},
  };
  for (const auto& c : cases) {
    cli::sandbox box;
    box.put("cands.fa", ">c1 new\nAAAACCCC\n>c2\nTTTTTTTA\n>c3\nGATTACA\n");
    box.put("known.fa", ">famA\nAAAACCCA\n>famB\nTAAAAAAA\n>famC\nAAAACCCC\n");
    std::vector<std::string> args = {"--progress", "--against", "known.fa"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"cands.fa", "out.dat", "13"});
    const auto r = box.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind(c.starts, 0), 0u) << r.err;
  }
}

}  // namespace
