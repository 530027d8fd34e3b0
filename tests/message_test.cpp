// Where messages go: standard output, unless standard output is the edge
// list itself (the same file, or the name /dev/stdout), where a message
// would land among the edges; then standard error. Each case is a shell
// command line, as a user types it, in a fresh directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "reference.h"

namespace {

TEST(Messages, NeverAmongTheEdges) {
  const std::vector<std::string> sequences = {"ACGTACGTAAAA", "ACGTACGTAAAT", "TTTTGGGGCCCC"};
  const std::string edges = reference::plain_edges(sequences, 5);
  ASSERT_EQ(reference::split_lines(edges).size(), 3u);
  const std::string stats_fails = "can't write /nonexistent/s.json: No such file or directory\n";
  struct message_case {
    const char* name;
    std::string command;  // $K is the binary; its status goes to the file status
    std::string edge_file, message_file;
    std::string edges_seen, message_seen;  // in those files
    std::string err;                       // on standard error
  };
  const std::string stats = " -q --stats /nonexistent/s.json in.dat ";
  const message_case cases[] = {
      {"/dev/stdout into a pipe", "{ $K" + stats + "/dev/stdout 5; echo $? >status; } | cat >seen", "seen", "",
       edges, "", stats_fails},
      {"/dev/stdout, standard output a file", "$K" + stats + "/dev/stdout 5 >seen; echo $? >status", "seen", "",
       edges, "", stats_fails},
      {"/dev/fd/1, standard output a file", "$K" + stats + "/dev/fd/1 5 >seen; echo $? >status", "seen", "", edges,
       "", stats_fails},
      {"standard output is the edge list", "$K" + stats + "out.dat 5 >out.dat; echo $? >status", "out.dat", "", edges,
       "", stats_fails},
      {"standard output appends to a link to the edge list",
       "ln -s out.dat link; $K" + stats + "out.dat 5 >>link; echo $? >status", "out.dat", "", edges, "", stats_fails},
      {"a list that cannot be read, standard output the edge list",
       "printf '\\037\\213' >bad.gz; { $K bad.gz /dev/stdout; echo $? >status; } | cat >seen", "seen", "", "", "",
       "can't read bad.gz: truncated gzip stream\n"},
      // The rest stays as it always was.
      {"standard output another file", "$K" + stats + "out.dat 5 >said; echo $? >status", "out.dat", "said", edges,
       stats_fails, ""},
      {"standard output another pipe", "{ $K" + stats + "out.dat 5; echo $? >status; } | cat >said", "out.dat", "said",
       edges, stats_fails, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("in.dat", reference::join(sequences));
    // The binary's command may be several words (behind a wrapper), so $K
    // goes unquoted into the command line.
    const auto r = box.exec({"sh", "-c", "K=\"$1\"; " + c.command, "sh", cli::binary_command()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(box.get("status"), "1\n");
    EXPECT_EQ(box.get(c.edge_file), c.edges_seen);
    if (!c.message_file.empty()) {
      EXPECT_EQ(box.get(c.message_file), c.message_seen);
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
