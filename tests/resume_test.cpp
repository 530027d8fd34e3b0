// --resume on the real binary: what an earlier run left is kept when it is
// a prefix of this run's edge list (whatever debris follows it), and
// refused, untouched, when it is not this run's or no edge list at all.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "generators.h"
#include "process.h"

namespace {

// Edge lists of uninterrupted runs, made by the binary itself.
struct runs {
  std::string list, other_list;
  std::string whole;       // list, cut-off 30
  std::string lower;       // list, cut-off 25
  std::string part2;       // list, cut-off 30, --part 2/3
  std::string other;       // other_list, cut-off 30
};

const runs& reference_runs() {
  static const runs r = [] {
    runs x;
    x.list = gen::edge_list(11, 500, 20, 60);
    x.other_list = gen::edge_list(12, 500, 20, 60);
    cli::sandbox box;
    box.put("a.dat", x.list);
    box.put("b.dat", x.other_list);
    auto edges = [&](std::vector<std::string> args) {
      args.push_back("out.dat");
      std::swap(args[args.size() - 1], args[args.size() - 2]);  // ... list out cutoff
      const auto res = box.run(args);
      EXPECT_EQ(res.status, 0) << res.out;
      return box.get("out.dat");
    };
    x.whole = edges({"a.dat", "30"});
    x.lower = edges({"a.dat", "25"});
    x.part2 = edges({"--part", "2/3", "a.dat", "30"});
    x.other = edges({"b.dat", "30"});
    return x;
  }();
  return r;
}

// A cut in the middle of a line around `share` of the text.
std::string cut(const std::string& text, double share) {
  size_t at = static_cast<size_t>(static_cast<double>(text.size()) * share);
  while (at < text.size() && (text[at] == '\n' || text[at + 1] == '\n')) ++at;
  return text.substr(0, at);
}
// A cut just after a line feed around `share` of the text.
std::string cut_at_line(const std::string& text, double share) {
  return text.substr(0, text.find('\n', static_cast<size_t>(static_cast<double>(text.size()) * share)) + 1);
}

struct resume_case {
  const char* name;
  // The file before the run; nullptr: none.
  std::function<std::string(const runs&)> before;
  std::vector<std::string> options;  // before "list out.dat cutoff"
  const char* list = "a.dat";
  const char* cutoff = "30";
  const char* output = "out.dat";
  int status = 0;
  std::string says;
  // The file after the run: what an uninterrupted run writes, or (when
  // nullptr) the file as it was.
  std::function<std::string(const runs&)> after;
};

const auto whole = [](const runs& r) { return r.whole; };

TEST(Resume, KeepsWhatMatchesAndRefusesTheRest) {
  const std::string mismatch = "can't resume out.dat: it does not match this run\n";
  const std::string not_edges = "can't resume out.dat: it is not an edge list\n";
  const resume_case cases[] = {
      {"no file: an ordinary run", nullptr, {}, "a.dat", "30", "out.dat", 0, "", whole},
      {"empty file", [](const runs&) { return std::string(); }, {}, "a.dat", "30", "out.dat", 0, "", whole},
      {"cut in a line", [](const runs& r) { return cut(r.whole, 0.5); }, {}, "a.dat", "30", "out.dat", 0, "", whole},
      {"cut in a line, three threads", [](const runs& r) { return cut(r.whole, 0.3); }, {"-t", "3"}, "a.dat", "30",
       "out.dat", 0, "", whole},
      {"cut in the first line", [](const runs& r) { return r.whole.substr(0, 3); }, {}, "a.dat", "30", "out.dat", 0,
       "", whole},
      {"cut after a line", [](const runs& r) { return cut_at_line(r.whole, 0.7); }, {"-t", "2"}, "a.dat", "30",
       "out.dat", 0, "", whole},
      {"complete already", whole, {}, "a.dat", "30", "out.dat", 0, "", whole},
      {"rows written ahead of a gap",
       [](const runs& r) {
         const size_t a = r.whole.size() / 3, b = a + 5000;
         return r.whole.substr(0, a) + std::string(b - a, '\0') + r.whole.substr(b, 40000);
       },
       {"-t", "4"}, "a.dat", "30", "out.dat", 0, "", whole},
      {"a gap at a line start",
       [](const runs& r) {
         const std::string head = cut_at_line(r.whole, 0.2);
         return head + std::string(3000, '\0') + r.whole.substr(head.size() + 3000, 10000);
       },
       {}, "a.dat", "30", "out.dat", 0, "", whole},
      {"nothing but a gap", [](const runs&) { return std::string(4096, '\0'); }, {}, "a.dat", "30", "out.dat", 0, "",
       whole},
      {"a part", [](const runs& r) { return cut(r.part2, 0.6); }, {"--part", "2/3"}, "a.dat", "30", "out.dat", 0, "",
       [](const runs& r) { return r.part2; }},
      {"a lower cut-off's file", [](const runs& r) { return cut(r.lower, 0.5); }, {}, "a.dat", "30", "out.dat", 1,
       mismatch, nullptr},
      {"a higher cut-off's file", [](const runs& r) { return cut(r.whole, 0.5); }, {}, "a.dat", "25", "out.dat", 1,
       mismatch, nullptr},
      {"another list's file", [](const runs& r) { return cut(r.other, 0.5); }, {}, "a.dat", "30", "out.dat", 1,
       mismatch, nullptr},
      {"another list's first lines", [](const runs& r) { return r.other.substr(0, 100); }, {}, "a.dat", "30",
       "out.dat", 1, mismatch, nullptr},
      {"the whole run's file as a part", [](const runs& r) { return cut(r.whole, 0.5); }, {"--part", "2/3"}, "a.dat",
       "30", "out.dat", 1, mismatch, nullptr},
      {"a part's file as the whole run", [](const runs& r) { return cut(r.part2, 0.5); }, {}, "a.dat", "30",
       "out.dat", 1, mismatch, nullptr},
      {"a part's file as another part", [](const runs& r) { return cut(r.part2, 0.5); }, {"--part", "3/3"}, "a.dat",
       "30", "out.dat", 1, mismatch, nullptr},
      {"lines out of order",
       [](const runs& r) {
         const size_t first = r.whole.find('\n') + 1;
         const size_t second = r.whole.find('\n', first) + 1;
         return r.whole.substr(first, second - first) + r.whole.substr(0, first) + r.whole.substr(second, 5000);
       },
       {}, "a.dat", "30", "out.dat", 1, mismatch, nullptr},
      {"a line twice",
       [](const runs& r) {
         const std::string head = cut_at_line(r.whole, 0.4);
         return head + head.substr(head.rfind('\n', head.size() - 2) + 1);
       },
       {}, "a.dat", "30", "out.dat", 1, mismatch, nullptr},
      {"text", [](const runs&) { return std::string("hello\nworld\n"); }, {}, "a.dat", "30", "out.dat", 1, not_edges,
       nullptr},
      {"text without a line feed", [](const runs&) { return std::string("hello"); }, {}, "a.dat", "30", "out.dat", 1,
       not_edges, nullptr},
      {"a line with more after its label",
       [](const runs& r) {
         const std::string head = cut_at_line(r.whole, 0.4);
         return head.substr(0, head.size() - 1) + " x\n";
       },
       {}, "a.dat", "30", "out.dat", 1, not_edges, nullptr},
      {"a number with a leading zero",
       [](const runs& r) { return "0" + r.whole.substr(0, r.whole.find('\n') + 1); }, {}, "a.dat", "30", "out.dat",
       1, not_edges, nullptr},
      {"carriage returns", [](const runs& r) { return r.whole.substr(0, r.whole.find('\n')) + "\r\n"; }, {},
       "a.dat", "30", "out.dat", 1, not_edges, nullptr},
      {"gzip output", [](const runs& r) { return cut(r.whole, 0.5); }, {}, "a.dat", "30", "out.gz", 1,
       "can't resume out.gz: a compressed edge list cannot be resumed\n", nullptr},
      {"zstd output, no file yet", nullptr, {}, "a.dat", "30", "out.zst", 1,
       "can't resume out.zst: a compressed edge list cannot be resumed\n", nullptr},
  };
  const runs& r = reference_runs();
  ASSERT_GT(r.whole.size(), 200000u);
  ASSERT_GT(r.part2.size(), 20000u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("a.dat", r.list);
    std::string before;
    if (c.before) {
      before = c.before(r);
      box.put(c.output, before);
    }
    std::vector<std::string> args = {"--resume"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {c.list, c.output, c.cutoff});
    const auto res = box.run(args);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.out, c.says);
    if (c.after) {
      EXPECT_TRUE(box.get(c.output) == c.after(r)) << "differs from an uninterrupted run";
    } else if (c.before) {
      EXPECT_TRUE(box.get(c.output) == before) << "the refused file was changed";
    } else {
      EXPECT_FALSE(cli::exists(box.path(c.output)));
    }
  }
}

}  // namespace
