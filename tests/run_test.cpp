// The run object driven in process, as a binding would drive it: the list
// and the library handed over in memory, the edges taken through a receiver
// as well. Its edge list must be the command line's, byte for byte, and the
// receiver must have seen exactly the rows written there.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "compare/figures.h"
#include "driver/cli/options.h"
#include "driver/io/edge_format.h"
#include "driver/run/row_sink.h"
#include "driver/run/run.h"
#include "generators.h"
#include "process.h"
#include "reference.h"

namespace {

// Every row's edges as the receiver got them, formatted as the edge list
// writes them (indices; figures with --identity).
class collected : public kestravin::edge_receiver {
 public:
  void row(int32_t i, const std::vector<kestravin::edge>& edges, const kestravin::alignment_figures* figures) override {
    std::string text;
    if (figures)
      kestravin::format_row(text, i, edges, figures);
    else
      kestravin::format_row(text, i, edges);
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_TRUE(rows_.emplace(i, text).second) << "row " << i << " came twice";
  }
  std::string text() const {
    std::string all;
    for (const auto& [i, text] : rows_) all += text;
    return all;
  }

 private:
  std::mutex mutex_;
  std::map<int32_t, std::string> rows_;
};

struct run_case {
  const char* name;
  std::vector<std::string> options;
  bool library;
};

TEST(Run, InMemoryInputsAndAReceiverGiveTheCommandLinesEdges) {
  gen::family_shape shape;
  shape.lines = 160;
  shape.unrelated = 0.2;
  const std::string list_text = gen::family_text(31, shape);
  shape.lines = 70;
  const std::string library_text = gen::family_text(32, shape);
  const std::vector<run_case> cases = {
      {"square", {}, false},
      {"square, 4 threads, a part", {"-t", "4", "--part", "2/3"}, false},
      {"square, figures and a filter", {"--identity", "--min-coverage", "0.6"}, false},
      {"library", {"--against", "lib.dat"}, true},
      {"library, 3 threads, best 2, figures", {"-t", "3", "--best", "2", "--identity"}, true},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("list.dat", list_text);
    box.put("lib.dat", library_text);
    std::vector<std::string> args = c.options;
    if (c.library && std::find(args.begin(), args.end(), "--against") == args.end())
      args.insert(args.end(), {"--against", box.path("lib.dat")});
    for (auto& a : args)
      if (a == "lib.dat") a = box.path("lib.dat");
    args.insert(args.begin(), "-q");
    std::vector<std::string> cli_args = args;
    cli_args.insert(cli_args.end(), {"list.dat", "cli.edges", "20"});
    const cli::result r = box.run(cli_args);
    ASSERT_EQ(r.status, 0) << r.err;

    args.insert(args.end(), {box.path("not-read.dat"), box.path("run.edges"), "20"});
    const kestravin::parsed_options parsed = kestravin::parse_options(args);
    ASSERT_EQ(parsed.status, -1) << parsed.message;
    kestravin::run_inputs inputs;
    inputs.list = reference::read_list(list_text);
    if (c.library) inputs.library = reference::read_list(library_text);
    collected receiver;
    {
      kestravin::run run(parsed.config, std::move(inputs), kestravin::written_files(parsed.config),
                         kestravin::has_record(parsed.config));
      run.send_edges_to(&receiver);
      ASSERT_EQ(run.open(), -1);
      ASSERT_EQ(run.score(), -1);
      ASSERT_EQ(run.finish({}), -1);
    }
    const std::string written = box.get("run.edges");
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, box.get("cli.edges"));
    EXPECT_EQ(receiver.text(), written);
  }
}

}  // namespace
