// The edge list as written: the same bytes for every thread count, plain,
// gzip (.gz) or zstd (.zst); parts that concatenate; pipes written in
// order; files in memory (tmpfs). Compressed files are
// read back with the real gzip and zstd. The lines of a row against the
// one-edge formatter.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "compare/engine/engine.h"
#include "driver/cli/options.h"
#include "driver/io/edge_format.h"
#include "driver/io/tir_list.h"
#include "generators.h"
#include "process.h"
#include "reference.h"

namespace {

// Several megabytes of edges (7.8 MB, SameStrand and DiffStrand): many
// blocks, from short lines and a low cut-off, so that even the scalar
// kernel makes them in half a second.
const std::string& list_text() {
  static const std::string text = gen::edge_list(21, 900, 10, 30);
  return text;
}
const char* const cutoff = "-8";

const std::string& plain_edges() {
  static const std::string edges = [] {
    const auto list = reference::read_list(list_text());
    return reference::engine_edges(list, kestravin::parse_cutoff(cutoff), {}, 0, list.size());
  }();
  return edges;
}

bool have(const char* tool) { return std::system((std::string(tool) + " --version >/dev/null 2>&1").c_str()) == 0; }

// The text of a compressed (or plain) file, read back by the real tool.
std::string text_of(const cli::sandbox& box, const std::string& name) {
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) {
    const auto r = box.exec({"gzip", "-dc", name});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zst") == 0) {
    const auto r = box.exec({"zstd", "-dcq", name});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  return box.get(name);
}

const char* const outputs[] = {"out.dat", "out.gz", "out.zst"};

TEST(Output, SameBytesForEveryThreadCount) {
  if (!have("zstd")) GTEST_SKIP() << "the zstd program is not installed (scripts/setup.sh installs it)";
  ASSERT_GT(plain_edges().size(), 4u << 20);
  for (const std::string out : outputs) {
    SCOPED_TRACE(out);
    cli::sandbox box;
    box.put("in.dat", list_text());
    std::string first;
    for (const char* threads : {"1", "2", "5", "16"}) {
      SCOPED_TRACE(std::string("-t ") + threads);
      const auto r = box.run({"-t", threads, "in.dat", out, cutoff});
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.out, "");
      const std::string bytes = box.get(out);
      if (first.empty()) {
        first = bytes;
        EXPECT_TRUE(text_of(box, out) == plain_edges()) << "not the edge list";
        if (out != "out.dat") {
          EXPECT_LT(bytes.size(), plain_edges().size() / 3) << "hardly compressed";
        }
      } else {
        EXPECT_TRUE(bytes == first) << "bytes differ from -t 1";
      }
    }
  }
}

TEST(Output, PartsConcatenate) {
  if (!have("zstd")) GTEST_SKIP() << "the zstd program is not installed (scripts/setup.sh installs it)";
  for (const std::string suffix : {".dat", ".gz", ".zst"}) {
    SCOPED_TRACE(suffix);
    cli::sandbox box;
    box.put("in.dat", list_text());
    std::string joined;
    for (const char* part : {"1/3", "2/3", "3/3"}) {
      const auto r = box.run({"-t", "3", "--part", part, "in.dat", "part" + suffix, cutoff});
      ASSERT_EQ(r.status, 0) << r.out;
      joined += box.get("part" + suffix);
    }
    box.put("all" + suffix, joined);
    EXPECT_TRUE(text_of(box, "all" + suffix) == plain_edges()) << "parts do not make the whole edge list";
  }
}

TEST(Output, NoEdgesIsStillAStream) {
  if (!have("zstd")) GTEST_SKIP() << "the zstd program is not installed (scripts/setup.sh installs it)";
  for (const std::string out : outputs) {
    SCOPED_TRACE(out);
    cli::sandbox box;
    box.put("in.dat", "ACGT\nTTTT\n");
    ASSERT_EQ(box.run({"in.dat", out, "1000"}).status, 0);
    EXPECT_EQ(text_of(box, out), "");
  }
}

// A pipe cannot be written at offsets: blocks go out in order, the same
// bytes as a file gets.
TEST(Output, PipesGetTheSameBytes) {
  cli::sandbox box;
  box.put("in.dat", list_text());
  ASSERT_EQ(box.run({"-t", "4", "in.dat", "file.gz", cutoff}).status, 0);
  const std::string bin = cli::binary_command();
  const auto piped = box.exec({"sh", "-c", bin + " -t 4 in.dat /dev/stdout -8 | cat > piped.dat"});
  ASSERT_EQ(piped.status, 0) << piped.out;
  EXPECT_TRUE(box.get("piped.dat") == plain_edges());
  const auto fifo = box.exec({"sh", "-c", "mkfifo fifo.gz && { cat fifo.gz > got.gz & " + bin +
                                              " -t 4 in.dat fifo.gz -8; s=$?; wait; exit $s; }"});
  ASSERT_EQ(fifo.status, 0) << fifo.out;
  EXPECT_TRUE(box.get("got.gz") == box.get("file.gz")) << "a FIFO got other bytes than a file";
}

// A directory on tmpfs for as long as it lives, made under /dev/shm; empty
// when there is none (the system's own stat says what /dev/shm is).
struct memory_dir {
  memory_dir() {
    const auto r = cli::sandbox().exec({"stat", "-f", "-c", "%T", "/dev/shm"});
    if (r.status != 0 || r.out != "tmpfs\n") return;
    char tmpl[] = "/dev/shm/kestravin-test-XXXXXX";
    if (const char* made = ::mkdtemp(tmpl)) path = made;
  }
  ~memory_dir() {
    if (!path.empty()) cli::sandbox().exec({"rm", "-rf", path});
  }
  std::string path;
};

// A file in memory (tmpfs), written by one thread and by several at once at
// their offsets: the edge list, also over an older and longer one.
TEST(Output, FilesInMemoryGetTheSameBytes) {
  memory_dir shm;
  if (shm.path.empty()) GTEST_SKIP() << "/dev/shm is not a tmpfs here";
  cli::sandbox box;
  box.put("in.dat", list_text());
  for (const char* threads : {"1", "3", "16"}) {
    SCOPED_TRACE(std::string("-t ") + threads);
    const std::string out = shm.path + "/out.dat";
    const auto r = box.run({"-t", threads, "in.dat", out, cutoff});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(cli::read_file(out) == plain_edges()) << "not the edge list";
  }
  // Over an earlier, longer edge list: nothing of it is left.
  const std::string out = shm.path + "/out.dat";
  cli::write_file(out, plain_edges() + plain_edges());
  ASSERT_EQ(box.run({"-t", "4", "in.dat", out, cutoff}).status, 0);
  EXPECT_TRUE(cli::read_file(out) == plain_edges()) << "not the edge list over an older one";
}

// The lines of a row, one formatter for the row, against format_edge line by
// line: numbers at every width boundary, negative scores, both labels.
TEST(Output, RowLinesAreTheLinesOfTheirEdges) {
  const int32_t numbers[] = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 99999, 100000, 999999,
                             1000000, 9999999, 10000000, 99999999, 100000000, 999999999, 1000000000,
                             INT_MAX};
  std::vector<kestravin::edge> edges;
  for (const int32_t j : numbers)
    for (const int32_t score : numbers) {
      edges.push_back({j, score, (j ^ score) % 2 == 0});
      edges.push_back({j, score == 0 ? -1 : -score, score % 3 == 0});
    }
  edges.push_back({5, INT_MIN, true});
  for (const int32_t i : numbers) {
    SCOPED_TRACE(i);
    std::string expect = "earlier text\n", got = expect;
    for (const auto& e : edges) kestravin::format_edge(expect, i, e);
    kestravin::format_row(got, i, edges);
    EXPECT_EQ(got, expect);
    std::string one;
    kestravin::format_row(one, i, {edges.back()});
    EXPECT_EQ(one, std::to_string(i) + "\t5\t-2147483648\tSameStrand\n");
  }
  std::string none = "kept";
  kestravin::format_row(none, 3, {});
  EXPECT_EQ(none, "kept");
}

}  // namespace
