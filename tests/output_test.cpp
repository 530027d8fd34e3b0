// The edge list as written: the same bytes for every thread count, plain,
// gzip (.gz) or zstd (.zst); parts that concatenate; pipes written in
// order. Compressed files are read back with the real gzip and zstd.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compare/engine/engine.h"
#include "driver/options.h"
#include "driver/tir_list.h"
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

}  // namespace
