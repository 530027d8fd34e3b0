// The real binary on every input form (plain, FASTA, gzip, bgzip, zstd,
// pzstd, xz, bzip2, standard input) and with the node options, each against
// the same sequences as a one-per-line list run through the literal
// algorithm; and damaged or odd input. One fresh directory per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "generators.h"
#include "messages.h"
#include "process.h"
#include "reference.h"

namespace {

// The score threshold handed both to the binary, as its last argument, and to the reference
// through `expect_for`. The two must agree or every comparison of edges fails. Tests that need
// another threshold pass their own.
const int32_t cutoff = 20;

// True when the shell's `command -v` finds the program, that is, when `std::system` returns 0. The
// name is pasted into the command without quotes, so it must be a single plain word.
bool have_program(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Two parallel lists: `names[k]` belongs to `sequences[k]`, and both must keep the same length,
// since `fasta` and `expect_for` index them with one counter.
struct named_list {
  std::vector<std::string> names, sequences;
};

// Families of lines with N, soft-masked bases, CRs (when `with_cr`) and
// empty lines; names with descriptions after a blank or a tab.
named_list sample(uint64_t seed, bool with_cr) {
  // The seed fixes the whole list, so a failure can be repeated by running the same test again.
  gen::rng rng(seed);
  gen::family_shape shape;
  shape.lines = 70;
  shape.min_len = 10;
  shape.max_len = 60;
  shape.family_size = 5;
  shape.change = 0.12;
  shape.empty = 1.0 / 14;
  // A list that will be written as FASTA with LF line ends, and whose results are compared, must
  // hold no CR. A CR that wrapping puts last on a line would stand before the LF and be read as
  // part of the line end, not of the sequence.
  shape.changes = with_cr ? gen::dirty : "ACGTACGTacgtN";
  named_list list;
  list.sequences = gen::family_lines(rng, shape);
  // The names run tir_3, tir_10, tir_17 and so on. The number in a name differs from the node's
  // index, so an output that prints one in place of the other can't pass.
  for (size_t k = 0; k < list.sequences.size(); ++k) list.names.push_back("tir_" + std::to_string(k * 7 + 3));
  return list;
}

// FASTA with lines wrapped every `width` bytes, `eol` after each line;
// empty sequences get no sequence line or an empty one, by turns.
std::string fasta(const named_list& list, size_t width, const std::string& eol) {
  std::string text;
  for (size_t k = 0; k < list.names.size(); ++k) {
    // The three header shapes take turns: k = 0 gets a description after a blank, k = 1 one after
    // a tab, k = 2 none. In each case the name the binary reports must end before the blank or
    // tab.
    text += ">" + list.names[k] + (k % 3 == 0 ? " some description" : k % 3 == 1 ? "\tx=1 y" : "") + eol;
    const std::string& s = list.sequences[k];
    // An empty sequence at an odd index is written as a bare line end, while at an even index the
    // next header follows at once. Both must read back as a record of length 0.
    if (s.empty() && k % 2) text += eol;
    // The last piece may be shorter: 30 bases at width 13 give lines of 13, 13 and 4. An empty
    // sequence skips the loop. `width` must be above 0, or `at` would never advance.
    for (size_t at = 0; at < s.size(); at += width) text += s.substr(at, width) + eol;
  }
  return text;
}

// Pieces of about a third each (the first one empty), for multi-member and
// multi-frame files.
std::vector<std::string> pieces(const std::string& text) {
  // The last piece takes the remainder, so the pieces joined always give `text` back: 10 bytes
  // split into 0, 3, 3 and 4. Cuts fall anywhere, also inside a header or a sequence. The empty
  // first piece becomes a compressed member without data, so a reader that stops at the end of the
  // first member would see no input.
  return {"", text.substr(0, text.size() / 3), text.substr(text.size() / 3, text.size() / 3),
          text.substr(2 * (text.size() / 3))};
}

// Runs `command` in the sandbox with $1 = `from`, $2 = `to`.
void shell(const cli::sandbox& box, const std::string& command, const std::string& from, const std::string& to) {
  // The second "sh" fills $0, so that `from` and `to` arrive as $1 and $2.
  const auto r = box.exec({"sh", "-c", command, "sh", from, to});
  // A fatal assertion needs a function that returns void, which is why this step is apart from
  // `compressed`. It leaves only this helper: the caller goes on, with the failure recorded.
  ASSERT_EQ(r.status, 0) << command << ": " << r.err;
}

// Compresses each part by a separate run of `tool` and joins the results, which gives a file of
// several members, frames or streams. `tool` is shell text with its options and must read standard
// input and write standard output. The scratch files piece and piece.z stay in the box.
std::string compressed(const cli::sandbox& box, const std::string& tool, const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    box.put("piece", part);
    shell(box, tool + " <\"$1\" >\"$2\"", "piece", "piece.z");
    joined += box.get("piece.z");
  }
  return joined;
}

// The expected tables, from the expected edge list.
std::vector<std::pair<int32_t, int32_t>> pairs_of(const std::string& edges) {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (const auto& line : reference::split_lines(edges)) {
    const size_t tab = line.find('\t');
    // An edge line is two node indices and a score, parted by tabs. `stoi` stops at the second
    // tab, so "5\t37" gives 5 and the score is dropped. The text must be the unlabelled edges,
    // because `stoi` throws on a name such as tir_3.
    pairs.push_back({std::stoi(line.substr(0, tab)), std::stoi(line.substr(tab + 1))});
  }
  return pairs;
}

// How to run the binary with in.dat as its standard input: through a pipe
// from cat, or redirected from the file.
cli::launch fed_from_in_dat(const cli::sandbox& box, bool pipe) {
  // The script takes the file as its first argument, shifts it away and runs the rest as the
  // command. The run's exit status is the binary's in both forms: a pipeline reports its last
  // command, and `exec` replaces the shell. The names are relative, so it relies on being run
  // inside the sandbox, and in.dat must be there by the time of the run.
  box.put("feed.sh", pipe ? "f=$1; shift; cat \"$f\" | \"$@\"\n" : "f=$1; shift; exec \"$@\" <\"$f\"\n");
  cli::launch how;
  how.wrapper = "sh feed.sh in.dat";
  return how;
}

// The full text of each output file for one list of sequences. The labelled versions are the same
// rows with names in place of node indices; the node table has no such version because its rows
// hold both.
struct expectation {
  std::string edges, labelled_edges, nodes, families, labelled_families;
};

// `names` empty: a one-per-line list, whose nodes are named by index.
expectation expect_for(const std::vector<std::string>& sequences, std::vector<std::string> names,
                       int32_t cut = cutoff) {
  const int n = static_cast<int>(sequences.size());
  // `names` is taken by value so that it can be filled in here. A list of one empty name is not an
  // empty list: the FASTA file ">" passes {""} and keeps its empty name, where a list without
  // names gets "0".
  if (names.empty())
    for (int k = 0; k < n; ++k) names.push_back(std::to_string(k));
  expectation e;
  e.edges = reference::plain_edges(sequences, cut);
  for (const auto& line : reference::split_lines(e.edges)) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    // Swaps the two indices for names and keeps the rest of the line, its leading tab included.
    // With names tir_17 and tir_38 at indices 2 and 5, the line "2\t5\t37" has its tabs at 1 and 3
    // and becomes "tir_17\ttir_38\t37".
    e.labelled_edges += names[std::stoi(line.substr(0, a))] + "\t" + names[std::stoi(line.substr(a + 1, b - a - 1))] +
                        line.substr(b) + "\n";
  }
  // The node count goes in beside the pairs because a node without any edge appears in no pair,
  // yet still needs a row in the family table.
  const std::vector<int32_t> family = reference::families(n, pairs_of(e.edges));
  for (int k = 0; k < n; ++k) {
    // The length is in bytes of the sequence as read, so N and a CR that belongs to the sequence
    // count too.
    e.nodes += std::to_string(k) + "\t" + names[k] + "\t" + std::to_string(sequences[k].size()) + "\n";
    e.families += std::to_string(k) + "\t" + std::to_string(family[k]) + "\n";
    e.labelled_families += names[k] + "\t" + std::to_string(family[k]) + "\n";
  }
  return e;
}

// One way of giving the binary a list. `make` gets the sandbox because the compression tools run
// in it and leave their scratch files there.
struct input_form {
  std::string name;
  // Points to a list local to the test, which must outlive the form. The address is also the key
  // under which the expected results are kept.
  const named_list* list;
  bool named;                                            // FASTA: names are the records'
  std::function<std::string(const cli::sandbox&)> make;  // the input file's content
  std::string wrapper;                                   // how the binary reads it; "": in.dat
};

struct option_set {
  std::string name;
  std::vector<std::string> args;
};

// Every form with every option set gives what the one-per-line list of the
// same sequences gives, named as the form names them.
TEST(InputForms, SameResultsAsPlainList) {
  // Two lists are needed: the CRs of the first survive only in one-per-line text and in FASTA with
  // CRLF ends, where one CR before each LF is the line end's. The forms with LF ends use the
  // second list.
  const named_list with_cr = sample(11, true), without_cr = sample(12, false);
  const std::string plain = reference::join(with_cr.sequences);
  const std::string fasta_crlf = fasta(with_cr, 13, "\r\n");
  const std::string fasta_lf = fasta(without_cr, 7, "\n");
  std::vector<std::string> missing;
  // The inner lambda copies `text`. It runs long after this call has returned, and some callers
  // pass a temporary string, so a reference would be left dangling.
  auto gz = [](const std::string& text) { return [text](const cli::sandbox& b) { return compressed(b, "gzip -c", {text}); }; };
  auto zst = [](const std::string& text) { return [text](const cli::sandbox& b) { return compressed(b, "zstd -q -c", {text}); }; };
  // A zstd file that starts with a skippable frame (any of its 16 magic
  // numbers), as pzstd writes them, and with another between frames.
  auto skipped = [](const std::string& text, unsigned char kind) {
    return [text, kind](const cli::sandbox& b) {
      // A skippable frame is a four-byte magic number, lowest byte first, then a four-byte length
      // and that many bytes to ignore. `kind` fills the low half of the first byte: 0x50 | 0xf is
      // 0x5f. The length is 5, for the five bytes ">no\n!", and is built with an explicit size
      // because it holds NULs. The content starts with '>', so decoding it as data would change
      // the result visibly.
      const std::string frame = std::string(1, static_cast<char>(0x50 | kind)) + "\x2a\x4d\x18" +
                                std::string("\x05\0\0\0", 4) + ">no\n!";
      // The cut at byte 100 ignores line ends, so a line can run from one frame into the next
      // across the skipped one. `text` must have at least 100 bytes, or `substr` throws.
      return frame + compressed(b, "zstd -q -c", {text.substr(0, 100)}) + frame +
             compressed(b, "zstd -q -c", {text.substr(100)});
    };
  };
  std::vector<input_form> forms = {
      {"plain", &with_cr, false, [&](const cli::sandbox&) { return plain; }, ""},
      {"FASTA, CRLF, wrapped", &with_cr, true, [&](const cli::sandbox&) { return fasta_crlf; }, ""},
      {"FASTA, LF, wrapped", &without_cr, true, [&](const cli::sandbox&) { return fasta_lf; }, ""},
      {"gzip plain", &with_cr, false, gz(plain), ""},
      {"gzip FASTA", &with_cr, true, gz(fasta_crlf), ""},
      {"multi-member gzip", &without_cr, true,
       [&](const cli::sandbox& b) { return compressed(b, "gzip -c", pieces(fasta_lf)); }, ""},
      {"standard input, gzip through a pipe", &with_cr, true, gz(fasta_crlf), "pipe"},
      {"standard input, a file", &with_cr, false, [&](const cli::sandbox&) { return plain; }, "file"},
      {"FASTA behind a byte-order mark", &with_cr, true, [&](const cli::sandbox&) { return "\xef\xbb\xbf" + fasta_crlf; }, ""},
      {"FASTA behind blank lines", &without_cr, true, [&](const cli::sandbox&) { return "\n \r\n\n" + fasta_lf; }, ""},
  };
  // A tool that isn't installed doesn't fail the test. Its forms are left out and its name is
  // kept, so that the other forms still run before the skip at the end.
  if (have_program("bgzip")) {
    forms.push_back({"bgzip", &with_cr, true, [&](const cli::sandbox& b) { return compressed(b, "bgzip -c", {fasta_crlf}); }, ""});
  } else {
    missing.push_back("bgzip");  // the multi-member case stands in for it
  }
  if (have_program("zstd")) {
    forms.push_back({"zstd plain", &with_cr, false, zst(plain), ""});
    forms.push_back({"multi-frame zstd", &without_cr, true,
                     [&](const cli::sandbox& b) { return compressed(b, "zstd -q -c", pieces(fasta_lf)); }, ""});
    forms.push_back({"standard input, zstd through a pipe", &with_cr, false, zst(plain), "pipe"});
    forms.push_back({"zstd behind a skippable frame 50", &with_cr, true, skipped(fasta_crlf, 0), ""});
    forms.push_back({"zstd behind a skippable frame 5f, a pipe", &without_cr, false,
                     skipped(reference::join(without_cr.sequences), 0xf), "pipe"});
  } else {
    missing.push_back("zstd");
  }
  if (have_program("pzstd")) {
    forms.push_back({"pzstd", &with_cr, true, [&](const cli::sandbox& b) { return compressed(b, "pzstd -q -p 2 -c", {fasta_crlf}); }, ""});
  } else {
    missing.push_back("pzstd");  // the hand-made skippable frames stand in for it
  }
  if (have_program("xz")) {
    forms.push_back({"xz plain", &with_cr, false, [&](const cli::sandbox& b) { return compressed(b, "xz -c", {plain}); }, ""});
    forms.push_back({"xz FASTA, streams one after another, padded", &without_cr, true,
                     [&](const cli::sandbox& b) {
                       std::string joined;
                       // xz allows NUL bytes after a stream when their number is a multiple of
                       // four. Here they follow each stream, the last one included, and the first
                       // stream holds no data.
                       for (const auto& piece : pieces(fasta_lf)) joined += compressed(b, "xz -c", {piece}) + std::string(4, '\0');
                       return joined;
                     }, ""});
    forms.push_back({"standard input, xz through a pipe", &with_cr, true,
                     [&](const cli::sandbox& b) { return compressed(b, "xz -c", {fasta_crlf}); }, "pipe"});
  } else {
    missing.push_back("xz");
  }
  if (have_program("bzip2")) {
    forms.push_back({"bzip2 plain", &with_cr, false, [&](const cli::sandbox& b) { return compressed(b, "bzip2 -c", {plain}); }, ""});
    forms.push_back({"bzip2 FASTA, streams one after another", &without_cr, true,
                     [&](const cli::sandbox& b) { return compressed(b, "bzip2 -c", pieces(fasta_lf)); }, ""});
    forms.push_back({"standard input, bzip2 through a pipe", &with_cr, true,
                     [&](const cli::sandbox& b) { return compressed(b, "bzip2 -c", {fasta_crlf}); }, "pipe"});
  } else {
    missing.push_back("bzip2");
  }
  // "-t 3" has no expectation of its own: the run must give the same bytes as without it, alone
  // and together with the other options.
  const option_set options[] = {
      {"no option", {}},
      {"--labels", {"--labels"}},
      {"--nodes", {"--nodes", "nodes.txt"}},
      {"--families", {"--families", "families.txt"}},
      {"-t 3", {"-t", "3"}},
      {"all", {"--labels", "--nodes", "nodes.txt", "--families", "families.txt", "-t", "3"}},
  };
  // The reference results depend only on the list and on whether names come from the records, so
  // they are worked out once for each such pair and shared by all forms and option sets that use
  // it.
  std::map<const named_list*, std::map<bool, expectation>> expected;
  for (const auto& form : forms) {
    auto& e = expected[form.list];
    // `want` may stay a reference while later forms add entries, since inserting into a `std::map`
    // leaves its other elements where they are.
    if (!e.count(form.named)) e[form.named] = expect_for(form.list->sequences, form.named ? form.list->names : std::vector<std::string>{});
    const expectation& want = e[form.named];
    for (const auto& opt : options) {
      SCOPED_TRACE(form.name + ", " + opt.name);
      // A new box for each option set, since the checks below ask whether nodes.txt and
      // families.txt exist, and a file left by an earlier run would answer for this one.
      cli::sandbox box;
      const std::string content = form.make(box);
      // A failed tool doesn't end the test from inside `shell`, so a missing result is caught
      // here. Even empty data compresses to some bytes.
      ASSERT_FALSE(content.empty());
      box.put("in.dat", content);
      cli::launch how;
      std::string input = "in.dat";
      if (!form.wrapper.empty()) {
        how = fed_from_in_dat(box, form.wrapper == "pipe");
        input = "-";
      }
      std::vector<std::string> args = opt.args;
      // The positional arguments follow the options: the input, "-" for standard input, then the
      // edge file and the threshold.
      args.insert(args.end(), {input, "out.dat", std::to_string(cutoff)});
      const auto r = box.run(args, how);
      ASSERT_EQ(r.status, 0) << r.out;
      // A CR in a one-per-line list is not a base and draws a note, which BytesThatAreNotBases
      // checks word for word. Apart from such notes the run must print nothing.
      EXPECT_EQ(expected::without_base_notes(r.out), "");
      const bool labels = std::find(args.begin(), args.end(), "--labels") != args.end();
      EXPECT_EQ(box.get("out.dat"), labels ? want.labelled_edges : want.edges);
      const bool nodes = std::find(args.begin(), args.end(), "--nodes") != args.end();
      const bool families = std::find(args.begin(), args.end(), "--families") != args.end();
      // Compares in both directions: the table must exist when asked for and must not appear
      // otherwise.
      EXPECT_EQ(cli::exists(box.path("nodes.txt")), nodes);
      EXPECT_EQ(cli::exists(box.path("families.txt")), families);
      if (nodes) {
        EXPECT_EQ(box.get("nodes.txt"), want.nodes);
      }
      if (families) {
        // `--labels` changes the edge list and the family table. The node table above is compared
        // with the same text either way.
        EXPECT_EQ(box.get("families.txt"), labels ? want.labelled_families : want.families);
      }
    }
  }
  // The test sequences must give a graph worth the name.
  const expectation& some = expected[&with_cr][false];
  EXPECT_GT(pairs_of(some.edges).size(), 30u);
  // Looks for a node in family 10. Families are numbered from 0, so a graph with only a few of
  // them has no such row.
  EXPECT_NE(some.families.find("\t10\n"), std::string::npos) << "too few families";
  if (!missing.empty()) {
    std::string names;
    for (const auto& m : missing) names += " " + m;
    // Comes last because it leaves the test. Failures recorded before it still make the test fail.
    GTEST_SKIP() << "not installed, forms not run:" << names;
  }
}

// Odd content has a defined result: the lists the rules make of it.
TEST(InputForms, OddContent) {
  std::string binary;
  gen::rng rng(3);
  // Random bytes include LF and NUL, so the number of lines and their lengths come from the data;
  // `split_lines` gives the lines the binary should see.
  for (int k = 0; k < 3000; ++k) binary += static_cast<char>(rng() % 256);
  binary[0] = 'A';  // neither '>' nor a magic number
  struct odd_case {
    const char* name;
    std::string content;
    std::vector<std::string> sequences, names;
    // Kept as text because it goes to the binary as it stands; `atoi` turns it into the number for
    // the reference.
    std::string cut_off = "0";
  };
  const odd_case cases[] = {
      {"headers only", ">a\n>b x\n>c", {"", "", ""}, {"a", "b", "c"}},
      {"a header alone", ">", {""}, {""}},
      {"empty file", "", {}, {}},
      {"binary bytes", binary, reference::split_lines(binary), {}, "-40"},
      {"a lone 1f byte is a line", "\x1f", {"\x1f"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("in.dat", c.content);
    const auto r = box.run({"--nodes", "nodes.txt", "--families", "families.txt", "in.dat", "out.dat", c.cut_off});
    ASSERT_EQ(r.status, 0) << r.out;
    const expectation want = expect_for(c.sequences, c.names, std::atoi(c.cut_off.c_str()));
    EXPECT_EQ(box.get("out.dat"), want.edges);
    EXPECT_EQ(box.get("nodes.txt"), want.nodes);
    EXPECT_EQ(box.get("families.txt"), want.families);
  }
  // An empty stream, and an empty gzip member.
  for (const std::string& content : {std::string(), compressed(cli::sandbox(), "gzip -c", {""})}) {
    cli::sandbox box;
    box.put("in.dat", content);
    // Input without any node is a valid run: status 0, with the requested files made but empty.
    const auto r = box.run({"--nodes", "nodes.txt", "-", "out.dat", "0"}, fed_from_in_dat(box, false));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(cli::exists(box.path("out.dat")));
    EXPECT_EQ(box.get("out.dat"), "");
    EXPECT_EQ(box.get("nodes.txt"), "");
  }
}

// Bytes of a sequence that are not bases: one note at the end of reading,
// the same edges as with every such byte made N (they score alike), status
// 0; with --strict, status 1, the first one named and no file written.
TEST(InputForms, BytesThatAreNotBases) {
  // `note` and `refusal` are compared as whole texts. With `library` set, in.dat is the clean list
  // and the odd byte is in lib.dat, so the message must name that file and count records, not
  // nodes.
  struct odd_case {
    const char* name;
    std::string content;
    std::string note;     // what the run says ("" for nothing)
    std::string refusal;  // what --strict says
    std::string library = "";  // with --against, this library instead
  };
  // Holds each letter accepted by `as_n` below, in both cases across the three lines. It is also
  // the list in the `--against` case, where any note must therefore come from the library.
  const std::string clean = "ACGTACGTTT\nacgtnryswkmbdhvuACGT\nNRYSWKMBDHVU\n";
  const std::vector<odd_case> cases = {
      {"bases and IUPAC codes, either case", clean, "", ""},
      {"FASTA names and descriptions never count, nor CRLF", ">r_1 desc! 5'\r\nACGTAC\r\nGT\r\n>r:2\r\nacgt\r\n", "", ""},
      {"an X and a blank",
       "ACGTAAGG\nACGTXXGG\nACG TAAGG\n",
       "note: in.dat: 2 lines hold bytes that are not bases ('X', ' '), the first on line 2 (node 1); they score as "
       "unknown bases\n",
       "can't read in.dat: line 2, byte 5 is 'X', which is not a base (--strict)\n"},
      {"a table",
       "tir_1\tACGTACGTAA\ntir_2\tACGTACGTAC\nACGTACGTAA\n",
       "note: in.dat: 2 lines hold bytes that are not bases ('i', '_', '1', '\\x09', '2'), the first on line 1 (node "
       "0); it looks like a table (a tab in 2 lines); they score as unknown bases\n",
       "can't read in.dat: line 1, byte 2 is 'i', which is not a base (--strict)\n"},
      {"protein: the first five, then more",
       "MKVLAAGIVEQ\nACGTACGT\n",
       "note: in.dat: 1 line holds bytes that are not bases ('L', 'I', 'E', 'Q'), the first on line 1 (node 0); they "
       "score as unknown bases\n",
       "can't read in.dat: line 1, byte 4 is 'L', which is not a base (--strict)\n"},
      {"more than five different",
       "ACGT12345678\n",
       "note: in.dat: 1 line holds bytes that are not bases ('1', '2', '3', '4', '5', ...), the first on line 1 (node "
       "0); they score as unknown bases\n",
       "can't read in.dat: line 1, byte 5 is '1', which is not a base (--strict)\n"},
      {"CRLF in a one-per-line list: the CR stays, and counts",
       "ACGTAC\r\nACGTAA\r\n",
       "note: in.dat: 2 lines hold bytes that are not bases ('\\x0d'), the first on line 1 (node 0); they score as "
       "unknown bases\n",
       "can't read in.dat: line 1, byte 7 is '\\x0d', which is not a base (--strict)\n"},
      {"FASTA: lines of the file, a CR not before an LF counts",
       "\n>a\nACGT\nAC*T\n>b\nACGT\r\r\nACGT\r",
       "note: in.dat: 3 lines hold bytes that are not bases ('*', '\\x0d'), the first on line 4 (node 0); they score "
       "as unknown bases\n",
       "can't read in.dat: line 4, byte 3 is '*', which is not a base (--strict)\n"},
      {"the library of --against, by record",
       clean,
       "note: lib.dat: 1 line holds bytes that are not bases ('Z'), the first on line 2 (record 1); they score as "
       "unknown bases\n",
       "can't read lib.dat: line 2, byte 3 is 'Z', which is not a base (--strict)\n",
       "ACGTACGT\nACZTACGT\n"},
  };
  // The same list with every byte that is not a base (and no CR that goes
  // with an LF in FASTA) made N: the edges it must give.
  auto as_n = [](const std::string& text) {
    std::string out;
    // The list is FASTA when its first byte other than LF is '>'. The test for `npos` must come
    // first, because text with no such byte has nothing to index.
    const bool fasta = text.find_first_not_of("\n") != std::string::npos && text[text.find_first_not_of("\n")] == '>';
    bool header = false, start = true;
    for (size_t k = 0; k < text.size(); ++k) {
      const char c = text[k];
      // `header` is set at the first byte of a line and holds to its end, so names and
      // descriptions are copied unchanged.
      if (start) header = c == '>';
      start = c == '\n';
      const bool base = std::string("ACGTNRYSWKMBDHVUacgtnryswkmbdhvu\n").find(c) != std::string::npos;
      // One byte goes out for each byte in, so lines and lengths stay the same. In a one-per-line
      // list "ACGTAC\r\n" becomes "ACGTACN\n". In FASTA "ACGT\r\r\n" becomes "ACGTN\r\n", and a CR
      // that ends the file becomes N, as no LF follows.
      if (header || base || (fasta && c == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) out += c;
      else out += 'N';
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("in.dat", c.content);
    box.put("plain.dat", as_n(c.content));
    std::vector<std::string> against;
    if (!c.library.empty()) {
      box.put("lib.dat", c.library);
      box.put("plainlib.dat", as_n(c.library));
      against = {"--against", "lib.dat"};
    }
    auto args = [&](std::vector<std::string> front, const std::string& list, const std::string& out) {
      front.insert(front.end(), against.begin(), against.end());
      // Relies on the library's name being the last argument so far, so it has to stay between the
      // two inserts. The plain list is then run against the library that was treated the same way.
      // For `--strict` the whole line is: --strict --against lib.dat in.dat strict.dat -5.
      if (!against.empty() && list == "plain.dat") front.back() = "plainlib.dat";
      front.insert(front.end(), {list, out, "-5"});
      return front;
    };
    const auto plain = box.run(args({}, "plain.dat", "plain.out"));
    ASSERT_EQ(plain.status, 0) << plain.out;
    // The rewritten list must draw no note. This also checks `as_n` itself: a byte it wrongly kept
    // would be reported here.
    EXPECT_EQ(plain.out, "");
    const auto r = box.run(args({}, "in.dat", "out.dat"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.note);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(box.get("out.dat"), box.get("plain.out"));
    // The note goes to standard error when standard output is the edge list.
    const auto piped = box.run(args({}, "in.dat", "/dev/stdout"));
    // Standard output must hold the edges and nothing else, so that it can be piped on; a note
    // mixed into it would break this comparison.
    EXPECT_EQ(piped.out, box.get("plain.out"));
    EXPECT_EQ(piped.err, c.note);
    const auto strict = box.run(args({"--strict"}, "in.dat", "strict.dat"));
    if (c.refusal.empty()) {
      EXPECT_EQ(strict.status, 0);
      EXPECT_EQ(box.get("strict.dat"), box.get("plain.out"));
    } else {
      EXPECT_EQ(strict.status, 1);
      EXPECT_EQ(strict.out, c.refusal);
      // The refusal has to come before the edge file is opened, since even an empty file counts as
      // a failure here.
      EXPECT_FALSE(cli::exists(box.path("strict.dat")));
    }
  }
  // Compressed, the lines are those of the decoded content.
  if (have_program("gzip")) {
    cli::sandbox box;
    box.put("in.dat", compressed(box, "gzip -c", {"ACGT\n", "ACXT\n"}));
    const auto r = box.run({"in.dat", "out.dat"});
    EXPECT_EQ(r.out, "note: in.dat: 1 line holds bytes that are not bases ('X'), the first on line 2 (node 1); they "
                     "score as unknown bases\n");
  }
}

// A damaged stream ends the run before any output file is made or touched.
TEST(InputForms, DamagedStreams) {
  cli::sandbox maker;
  // CRs with LF ends are harmless here: no result is compared, only how the damaged stream is
  // refused.
  const std::string text = fasta(sample(21, true), 11, "\n");
  const std::string gz = compressed(maker, "gzip -c", {text});
  std::string crc = gz, size = gz;
  // The last eight bytes of a gzip member are the CRC-32 and then the length, four bytes each, so
  // size - 6 falls in the first and size - 2 in the second. The compressed data itself stays
  // whole, and the damage shows only after everything has been decoded. The outputs must not be
  // opened before that point.
  crc[crc.size() - 6] ^= 1;    // the CRC-32 of the trailer
  size[size.size() - 2] ^= 1;  // its length
  struct damaged {
    const char* name;
    std::string content, reason;
  };
  std::vector<damaged> cases = {
      {"gzip cut short", gz.substr(0, gz.size() / 2), "truncated gzip stream"},
      {"gzip without its trailer", gz.substr(0, gz.size() - 8), "truncated gzip stream"},
      {"gzip magic only", "\x1f\x8b", "truncated gzip stream"},
      {"gzip CRC wrong", crc, "corrupt gzip stream (incorrect data check)"},
      {"gzip length wrong", size, "corrupt gzip stream (incorrect length check)"},
      {"gzip then other bytes", gz + "ACGT\n", "corrupt gzip stream (incorrect header check)"},
      {"gzip, a second member cut short", gz + gz.substr(0, 15), "truncated gzip stream"},
  };
  if (have_program("zstd")) {
    const std::string zst = compressed(maker, "zstd -q -c", {text});
    std::string sum = zst, body = zst;
    // One flipped bit in the checksum leaves the data decodable, so the error can come only from
    // the comparison at the end of the frame.
    sum[sum.size() - 1] ^= 1;  // the content checksum, last in the frame
    body[body.size() / 2] ^= 0x55;
    cases.push_back({"zstd cut short", zst.substr(0, zst.size() / 2), "truncated zstd stream"});
    cases.push_back({"zstd without its checksum", zst.substr(0, zst.size() - 4), "truncated zstd stream"});
    cases.push_back({"zstd checksum wrong", sum, "corrupt zstd stream (Restored data doesn't match checksum)"});
    cases.push_back({"zstd then other bytes", zst + "ACGT\n", "corrupt zstd stream (Unknown frame descriptor)"});
  }
  if (have_program("xz")) {
    const std::string xz = compressed(maker, "xz -c", {text});
    std::string body = xz;
    // XOR with a value other than zero is certain to change the byte, whatever it was.
    body[body.size() / 2] ^= 0x55;
    cases.push_back({"xz cut short", xz.substr(0, xz.size() / 2), "truncated xz stream"});
    cases.push_back({"xz without its footer", xz.substr(0, xz.size() - 12), "truncated xz stream"});
    // The literal is split because a hex escape takes every hex digit that follows, and would
    // swallow the 7. The explicit length 6 keeps the closing NUL, which is part of the magic.
    cases.push_back({"xz magic only", std::string("\xfd" "7zXZ\0", 6), "truncated xz stream"});
    cases.push_back({"xz data changed", body, "corrupt xz stream (compressed data is corrupt)"});
    const std::string after = "corrupt xz stream (other data after the end of a stream)";
    cases.push_back({"xz then other bytes", xz + "ACGTACGTACGTACGT\n", after});
    // Five bytes are fewer than a stream header, but they don't begin like one, so they count as
    // other data. Three bytes of real magic, in the last case of this block, count as a stream cut
    // short.
    cases.push_back({"xz then fewer other bytes than a header", xz + "ACGT\n", after});
    // Eight NULs are valid padding, so the reader has to pass over them and still refuse what
    // comes after.
    cases.push_back({"xz, padding, then other bytes", xz + std::string(8, '\0') + "ACGT\n", after});
    cases.push_back({"xz then padding of three bytes", xz + std::string(3, '\0'),
                     "corrupt xz stream (stream padding is not a multiple of four bytes)"});
    cases.push_back({"xz, a second stream cut short", xz + xz.substr(0, 20), "truncated xz stream"});
    cases.push_back({"xz, a second stream's magic cut short", xz + xz.substr(0, 3), "truncated xz stream"});
  }
  if (have_program("bzip2")) {
    const std::string bz = compressed(maker, "bzip2 -c", {text});
    std::string body = bz;
    body[body.size() / 2] ^= 0x55;
    cases.push_back({"bzip2 cut short", bz.substr(0, bz.size() / 2), "truncated bzip2 stream"});
    cases.push_back({"bzip2 without its trailer", bz.substr(0, bz.size() - 6), "truncated bzip2 stream"});
    cases.push_back({"bzip2 magic only", "BZh9", "truncated bzip2 stream"});
    cases.push_back({"bzip2 data changed", body, "corrupt bzip2 stream (data integrity error)"});
    cases.push_back({"bzip2 then other bytes", bz + "ACGT\n", "corrupt bzip2 stream (other data after the end of a stream)"});
    cases.push_back({"bzip2, a second stream cut short", bz + bz.substr(0, 20), "truncated bzip2 stream"});
  }
  // Each case runs four ways: from the file or through a pipe, and with the output files absent or
  // already there.
  for (const auto& c : cases) {
    for (bool from_stdin : {false, true}) {
      for (bool outputs_exist : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (from_stdin ? ", standard input" : "") + (outputs_exist ? ", files kept" : ""));
        cli::sandbox box;
        box.put("in.dat", c.content);
        const std::vector<std::string> outputs = {"out.dat", "nodes.txt", "families.txt"};
        // A known content shows whether a failed run emptied or rewrote a file, which its mere
        // existence would not.
        if (outputs_exist)
          for (const auto& o : outputs) box.put(o, "kept\n");
        const cli::launch how = from_stdin ? fed_from_in_dat(box, true) : cli::launch();
        const auto r = box.run({"--nodes", "nodes.txt", "--families", "families.txt", from_stdin ? "-" : "in.dat",
                                "out.dat"}, how);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string("can't read ") + (from_stdin ? "standard input" : "in.dat") + ": " + c.reason + "\n");
        for (const auto& o : outputs) {
          if (outputs_exist) {
            EXPECT_EQ(box.get(o), "kept\n") << o;
          } else {
            EXPECT_FALSE(cli::exists(box.path(o))) << o;
          }
        }
      }
    }
  }
  // Leaves at the first tool that isn't installed, so the message names only that one even if
  // others are missing too.
  for (const char* tool : {"zstd", "xz", "bzip2"})
    if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed: its cases did not run";
}

// Names stand for nodes only when they are unique: --labels refuses a list
// with a name twice, naming the first such pair by node index, before any
// output is made; without --labels the node table shows both.
TEST(InputForms, RepeatedNamesAndLabels) {
  named_list list;
  for (int k = 0; k < 20; ++k) {
    list.names.push_back("te" + std::to_string(k));
    // A run of one base, 8 to 12 long, before a shared tail: k = 6 gives nine G. The base repeats
    // every 4 and the length every 5, so the 20 sequences all differ and only names are repeated.
    list.sequences.push_back(std::string(8 + k % 5, "ACGT"[k % 4]) + "ACGTTGCA");
  }
  // Makes the pairs 1 and 17, and 0 and 19. The expected message names te1, so the order is by the
  // second record: going by the lowest first record would report te0 instead.
  list.names[17] = "te1";
  list.names[19] = "te0";  // a second pair, later by its second record
  const std::string text = fasta(list, 60, "\n");
  struct labels_case {
    const char* name;
    std::vector<std::string> options;
    bool from_stdin, outputs_exist;
  };
  const labels_case cases[] = {
      {"--labels", {"--labels"}, false, false},
      {"--labels, every output", {"--labels", "--nodes", "nodes.txt", "--families", "families.txt", "--stats", "s.json"},
       false, false},
      {"--labels, outputs kept", {"--labels", "--nodes", "nodes.txt", "--families", "families.txt"}, false, true},
      {"--labels, standard input", {"--labels", "-t", "2"}, true, false},
  };
  // All four files are checked in each case, also those the options don't ask for.
  const std::vector<std::string> outputs = {"out.dat", "nodes.txt", "families.txt", "s.json"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("in.dat", text);
    if (c.outputs_exist)
      for (const auto& o : outputs) box.put(o, "kept\n");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {c.from_stdin ? "-" : "in.dat", "out.dat", "5"});
    const auto r = box.run(args, c.from_stdin ? fed_from_in_dat(box, true) : cli::launch());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string("can't label ") + (c.from_stdin ? "standard input" : "in.dat") +
                         ": the name te1 is used by records 1 and 17\n");
    for (const auto& o : outputs) {
      if (c.outputs_exist) {
        EXPECT_EQ(box.get(o), "kept\n") << o;
      } else {
        EXPECT_FALSE(cli::exists(box.path(o))) << o;
      }
    }
  }
  // Without --labels nothing is named by a name alone.
  cli::sandbox box;
  box.put("in.dat", text);
  const auto r = box.run({"--nodes", "nodes.txt", "--families", "families.txt", "in.dat", "out.dat", "5"});
  ASSERT_EQ(r.status, 0) << r.out;
  const expectation want = expect_for(list.sequences, list.names, 5);
  EXPECT_EQ(box.get("out.dat"), want.edges);
  EXPECT_EQ(box.get("nodes.txt"), want.nodes);
  EXPECT_EQ(box.get("families.txt"), want.families);
  // Checks the expected text itself, so that the comparison above can't lose its point if the list
  // stops holding a repeated name.
  EXPECT_NE(want.nodes.find("\n17\tte1\t"), std::string::npos);
  // One name shared by empty headers is a repeated name too.
  box.put("empty.fa", ">\nACGT\n>x\nA\n>\nTT\n");
  const auto empty = box.run({"--labels", "empty.fa", "out.dat"});
  EXPECT_EQ(empty.status, 1);
  // The two blanks after "name" are right: the empty name stands between them.
  EXPECT_EQ(empty.out, "can't label empty.fa: the name  is used by records 0 and 2\n");
}

// A wrong command line ends with status 255 and the syntax text, and makes no file. A run that
// starts and then fails ends with status 1 and a message alone.
TEST(InputForms, CommandLines) {
  struct refused_case {
    std::vector<std::string> args;
    std::string first_line;
  };
  // Options are given before and after the file names, since both orders must be recognised. The
  // part 1/1 is refused like any other. The last row lacks the output file, and gets the syntax
  // without a line before it.
  const refused_case cases[] = {
      {{"--families", "f.txt", "--part", "1/2", "in.dat", "out.dat"}, "--families cannot be used with --part\n"},
      {{"--part", "2/2", "in.dat", "out.dat", "--families", "f.txt"}, "--families cannot be used with --part\n"},
      {{"in.dat", "out.dat", "--nodes"}, "missing value for --nodes\n"},
      {{"in.dat", "out.dat", "--families"}, "missing value for --families\n"},
      {{"--families", "f.txt", "--part", "1/1", "in.dat", "out.dat"}, "--families cannot be used with --part\n"},
      {{"--labels", "in.dat"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    cli::sandbox box;
    box.put("in.dat", "AAAA\nTTTT\n");
    const auto r = box.run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, c.first_line + expected::syntax);
    // Compares the whole directory, so a stray file under any name fails, not just one of the
    // expected outputs.
    EXPECT_EQ(cli::listing(box.dir()), std::vector<std::string>{"in.dat"});
  }
  cli::sandbox box;
  box.put("in.dat", "AAAA\nTTTT\nCCCC\n");
  const auto r = box.run({"--families", "f.txt", "in.dat", "out.dat"});
  EXPECT_EQ(r.status, 0);
  // TTTT is the reverse complement of AAAA, and the two share family 0. CCCC has no partner and
  // still gets a row, as family 1.
  EXPECT_EQ(box.get("f.txt"), "0\t0\n1\t0\n2\t1\n");
  // A file that cannot be made is named, like the edge list.
  const auto bad = box.run({"--nodes", "no/such/dir", "in.dat", "out.dat"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "can't write no/such/dir: No such file or directory\n");
  const auto help = box.run({"--help"});
  for (const char* option : {"--nodes", "--labels", "--families"}) EXPECT_NE(help.out.find(option), std::string::npos);
}

}  // namespace
