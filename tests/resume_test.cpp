// --resume on the real binary: what an earlier run left is kept when it is
// a prefix of this run's edge list (whatever debris follows it), and
// refused, untouched, when it is not this run's or no edge list at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/run/parts.h"
#include "generators.h"
#include "messages.h"
#include "process.h"

namespace {

// An uninterrupted run: its edge list and its run record (marked complete).
struct run_files {
  std::string edges, record;
};

// The record as a run still going leaves it in its first moments: the
// state says "running", with nothing vouched for yet.
std::string running(const std::string& record) { return cli::running_record(record); }

// Edge lists of uninterrupted runs, made by the binary itself.
struct runs {
  std::string list, other_list;
  run_files whole;  // list, cut-off 30
  run_files lower;  // list, cut-off 25
  run_files part2;  // list, cut-off 30, --part 2/3
  run_files part3;  // list, cut-off 30, --part 3/3
  run_files other;  // other_list, cut-off 30
};

// Runs the binary on `args` ("list out.dat cutoff" last) in `box`.
run_files run_to_end(const cli::sandbox& box, std::vector<std::string> args) {
  const auto res = box.run(args);
  EXPECT_EQ(res.status, 0) << res.out;
  return {box.get("out.dat"), box.get("out.dat.kestravin")};
}

const runs& reference_runs() {
  static const runs r = [] {
    runs x;
    x.list = gen::edge_list(11, 500, 20, 60);
    x.other_list = gen::edge_list(12, 500, 20, 60);
    cli::sandbox box;
    box.put("a.dat", x.list);
    box.put("b.dat", x.other_list);
    x.whole = run_to_end(box, {"a.dat", "out.dat", "30"});
    x.lower = run_to_end(box, {"a.dat", "out.dat", "25"});
    x.part2 = run_to_end(box, {"--part", "2/3", "a.dat", "out.dat", "30"});
    x.part3 = run_to_end(box, {"--part", "3/3", "a.dat", "out.dat", "30"});
    x.other = run_to_end(box, {"b.dat", "out.dat", "30"});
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

const auto whole = [](const runs& r) { return r.whole.edges; };

// The record of the run a case resumes, as that run left it while going:
// these cases test what the file holds, the record being right.
const run_files& claimed_run(const runs& r, const std::vector<std::string>& options, const std::string& cutoff) {
  for (size_t k = 0; k + 1 < options.size(); ++k)
    if (options[k] == "--part") return options[k + 1] == "2/3" ? r.part2 : r.part3;
  return cutoff == "25" ? r.lower : r.whole;
}

// The first row of the part that `options` names (--part K/N).
int64_t part_first(const runs& r, const std::vector<std::string>& options) {
  for (size_t k = 0; k + 1 < options.size(); ++k)
    if (options[k] == "--part") {
      const int32_t n = static_cast<int32_t>(std::count(r.list.begin(), r.list.end(), '\n'));
      return kestravin::part_rows(n, options[k + 1][0] - '0', options[k + 1][2] - '0').first;
    }
  return 0;
}

TEST(Resume, KeepsWhatMatchesAndRefusesTheRest) {
  const std::string mismatch = "can't resume out.dat: it does not match this run\n";
  const std::string not_edges = "can't resume out.dat: it is not an edge list\n";
  const resume_case cases[] = {
      {"no file: an ordinary run", nullptr, {}, "a.dat", "30", "out.dat", 0, "", whole},
      {"empty file", [](const runs&) { return std::string(); }, {}, "a.dat", "30", "out.dat", 0, "", whole},
      {"cut in a line", [](const runs& r) { return cut(r.whole.edges, 0.5); }, {}, "a.dat", "30", "out.dat", 0, "", whole},
      {"cut in a line, three threads", [](const runs& r) { return cut(r.whole.edges, 0.3); }, {"-t", "3"}, "a.dat", "30",
       "out.dat", 0, "", whole},
      {"cut in the first line", [](const runs& r) { return r.whole.edges.substr(0, 3); }, {}, "a.dat", "30", "out.dat", 0,
       "", whole},
      {"cut after a line", [](const runs& r) { return cut_at_line(r.whole.edges, 0.7); }, {"-t", "2"}, "a.dat", "30",
       "out.dat", 0, "", whole},
      {"complete already", whole, {}, "a.dat", "30", "out.dat", 0, "", whole},
      {"rows written ahead of a gap",
       [](const runs& r) {
         const size_t a = r.whole.edges.size() / 3, b = a + 5000;
         return r.whole.edges.substr(0, a) + std::string(b - a, '\0') + r.whole.edges.substr(b, 40000);
       },
       {"-t", "4"}, "a.dat", "30", "out.dat", 0, "", whole},
      {"a gap at a line start",
       [](const runs& r) {
         const std::string head = cut_at_line(r.whole.edges, 0.2);
         return head + std::string(3000, '\0') + r.whole.edges.substr(head.size() + 3000, 10000);
       },
       {}, "a.dat", "30", "out.dat", 0, "", whole},
      {"nothing but a gap", [](const runs&) { return std::string(4096, '\0'); }, {}, "a.dat", "30", "out.dat", 0, "",
       whole},
      {"a part", [](const runs& r) { return cut(r.part2.edges, 0.6); }, {"--part", "2/3"}, "a.dat", "30", "out.dat", 0, "",
       [](const runs& r) { return r.part2.edges; }},
      {"a lower cut-off's file", [](const runs& r) { return cut(r.lower.edges, 0.5); }, {}, "a.dat", "30", "out.dat", 1,
       mismatch, nullptr},
      {"a higher cut-off's file", [](const runs& r) { return cut(r.whole.edges, 0.5); }, {}, "a.dat", "25", "out.dat", 1,
       mismatch, nullptr},
      {"another list's file", [](const runs& r) { return cut(r.other.edges, 0.5); }, {}, "a.dat", "30", "out.dat", 1,
       mismatch, nullptr},
      {"another list's first lines", [](const runs& r) { return r.other.edges.substr(0, 100); }, {}, "a.dat", "30",
       "out.dat", 1, mismatch, nullptr},
      {"the whole run's file as a part", [](const runs& r) { return cut(r.whole.edges, 0.5); }, {"--part", "2/3"}, "a.dat",
       "30", "out.dat", 1, mismatch, nullptr},
      {"a part's file as the whole run", [](const runs& r) { return cut(r.part2.edges, 0.5); }, {}, "a.dat", "30",
       "out.dat", 1, mismatch, nullptr},
      {"a part's file as another part", [](const runs& r) { return cut(r.part2.edges, 0.5); }, {"--part", "3/3"}, "a.dat",
       "30", "out.dat", 1, mismatch, nullptr},
      {"lines out of order",
       [](const runs& r) {
         const size_t first = r.whole.edges.find('\n') + 1;
         const size_t second = r.whole.edges.find('\n', first) + 1;
         return r.whole.edges.substr(first, second - first) + r.whole.edges.substr(0, first) + r.whole.edges.substr(second, 5000);
       },
       {}, "a.dat", "30", "out.dat", 1, mismatch, nullptr},
      {"a line twice",
       [](const runs& r) {
         const std::string head = cut_at_line(r.whole.edges, 0.4);
         return head + head.substr(head.rfind('\n', head.size() - 2) + 1);
       },
       {}, "a.dat", "30", "out.dat", 1, mismatch, nullptr},
      {"text", [](const runs&) { return std::string("hello\nworld\n"); }, {}, "a.dat", "30", "out.dat", 1, not_edges,
       nullptr},
      {"text without a line feed", [](const runs&) { return std::string("hello"); }, {}, "a.dat", "30", "out.dat", 1,
       not_edges, nullptr},
      {"a line with more after its label",
       [](const runs& r) {
         const std::string head = cut_at_line(r.whole.edges, 0.4);
         return head.substr(0, head.size() - 1) + " x\n";
       },
       {}, "a.dat", "30", "out.dat", 1, not_edges, nullptr},
      {"a number with a leading zero",
       [](const runs& r) { return "0" + r.whole.edges.substr(0, r.whole.edges.find('\n') + 1); }, {}, "a.dat", "30", "out.dat",
       1, not_edges, nullptr},
      {"carriage returns", [](const runs& r) { return r.whole.edges.substr(0, r.whole.edges.find('\n')) + "\r\n"; }, {},
       "a.dat", "30", "out.dat", 1, not_edges, nullptr},
      {"gzip output", [](const runs& r) { return cut(r.whole.edges, 0.5); }, {}, "a.dat", "30", "out.gz", 1,
       "can't resume out.gz: a compressed edge list cannot be resumed\n", nullptr},
      {"zstd output, no file yet", nullptr, {}, "a.dat", "30", "out.zst", 1,
       "can't resume out.zst: a compressed edge list cannot be resumed\n", nullptr},
  };
  const runs& r = reference_runs();
  ASSERT_GT(r.whole.edges.size(), 200000u);
  ASSERT_GT(r.part2.edges.size(), 20000u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("a.dat", r.list);
    std::string before, record;
    const std::string record_name = std::string(c.output) + ".kestravin";
    const run_files& claimed = claimed_run(r, c.options, c.cutoff);
    if (c.before) {
      before = c.before(r);
      box.put(c.output, before);
      if (std::string(c.output) == "out.dat") {
        record = running(claimed.record);
        box.put(record_name, record);
      }
    }
    std::vector<std::string> args = {"--resume"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {c.list, c.output, c.cutoff});
    const auto res = box.run(args);
    EXPECT_EQ(res.status, c.status);
    // A file kept says how much of it was; a part's rows start at its first.
    EXPECT_EQ(res.out, c.status == 0 && c.says.empty() ? expected::resumed(before, part_first(r, c.options)) : c.says);
    if (c.after) {
      EXPECT_TRUE(box.get(c.output) == c.after(r)) << "differs from an uninterrupted run";
      EXPECT_EQ(box.get(record_name), claimed.record);
    } else if (c.before) {
      EXPECT_TRUE(box.get(c.output) == before) << "the refused file was changed";
      EXPECT_EQ(cli::exists(box.path(record_name)), !record.empty());
      if (!record.empty()) {
        EXPECT_EQ(box.get(record_name), record) << "the refused file's record was changed";
      }
    } else {
      EXPECT_FALSE(cli::exists(box.path(c.output)));
    }
  }
}

}  // namespace

// The value of one key in the run summary's flat JSON object, as text.
std::string summary_value(const std::string& json, const std::string& key) {
  const std::string tag = "\"" + key + "\": ";
  const size_t at = json.find(tag);
  if (at == std::string::npos) return "(no " + key + ")";
  const size_t from = at + tag.size();
  return json.substr(from, json.find_first_of(",\n", from) - from);
}

// The value of a "key: value" line of a run record.
std::string record_value(const std::string& record, const std::string& key) {
  const size_t at = record.find("\n" + key + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + key.size() + 3;
  return record.substr(from, record.find('\n', from) - from);
}

// A file another run left, with its record, resumed as this run (list a.dat,
// cut-off 30): refused, naming what the record says differs, both files
// left as they were; whether the earlier run was cut short or finished.
TEST(Resume, RefusesAnotherRunsFileByItsRecord) {
  const runs& r = reference_runs();
  std::string edited = r.list;
  edited[edited.find('\n', edited.size() / 2) - 3] ^= 'A' ^ 'C';  // one base of one line
  ASSERT_NE(edited, r.list);
  struct earlier_case {
    const char* name;
    std::vector<std::string> earlier;  // the earlier run's arguments
    std::vector<std::string> now;      // this run's options before "a.dat out.dat 30"
    std::string says;                  // after "can't resume out.dat: "; "" : the earlier list line
  };
  const earlier_case cases[] = {
      {"cut-off one lower", {"a.dat", "out.dat", "29"}, {}, "the cut-off was 29"},
      {"cut-off one higher", {"a.dat", "out.dat", "31"}, {}, "the cut-off was 31"},
      {"cut-off ten lower", {"a.dat", "out.dat", "20"}, {}, "the cut-off was 20"},
      {"cut-off ten higher", {"a.dat", "out.dat", "40"}, {}, "the cut-off was 40"},
      {"another list", {"b.dat", "out.dat", "30"}, {}, ""},
      {"one line edited", {"edited.dat", "out.dat", "30"}, {}, ""},
      {"one line added", {"added.dat", "out.dat", "30"}, {}, ""},
      {"one line fewer", {"fewer.dat", "out.dat", "30"}, {}, ""},
      {"another part", {"--part", "2/3", "a.dat", "out.dat", "30"}, {"--part", "1/3"}, "the part was 2/3"},
      {"the whole run as a part", {"a.dat", "out.dat", "30"}, {"--part", "1/2"}, "the part was 1/1"},
      {"a part as the whole run", {"--part", "1/2", "a.dat", "out.dat", "30"}, {}, "the part was 1/2"},
      {"--labels on", {"--labels", "a.dat", "out.dat", "30"}, {}, "--labels was on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("a.dat", r.list);
    box.put("b.dat", r.other_list);
    box.put("edited.dat", edited);
    box.put("added.dat", r.list + "ACGTACGTACGTACGTACGTAAAA\n");
    box.put("fewer.dat", r.list.substr(0, r.list.rfind('\n', r.list.size() - 2) + 1));
    const run_files earlier = run_to_end(box, c.earlier);
    ASSERT_GT(earlier.edges.size(), 1000u);
    const std::string says =
        "can't resume out.dat: " + (c.says.empty() ? "the list was " + record_value(earlier.record, "list") : c.says) +
        "\n";
    for (const bool finished : {false, true}) {
      SCOPED_TRACE(finished ? "finished" : "cut short");
      const std::string edges = finished ? earlier.edges : cut(earlier.edges, 0.5);
      const std::string record = finished ? earlier.record : running(earlier.record);
      box.put("out.dat", edges);
      box.put("out.dat.kestravin", record);
      std::vector<std::string> args = {"--resume"};
      args.insert(args.end(), c.now.begin(), c.now.end());
      args.insert(args.end(), {"a.dat", "out.dat", "30"});
      const auto res = box.run(args);
      EXPECT_EQ(res.status, 1);
      EXPECT_EQ(res.out, says);
      EXPECT_TRUE(box.get("out.dat") == edges) << "the refused file was changed";
      EXPECT_EQ(box.get("out.dat.kestravin"), record);
    }
  }
  // An edge list cannot be labelled and resumed at once, so the file of an
  // unlabelled run is never finished with labels.
  cli::sandbox box;
  box.put("a.dat", r.list);
  box.put("out.dat", cut(r.whole.edges, 0.5));
  box.put("out.dat.kestravin", running(r.whole.record));
  const auto res = box.run({"--resume", "--labels", "a.dat", "out.dat", "30"});
  EXPECT_EQ(res.status, 255);
  EXPECT_EQ(res.out, "--labels cannot be used with --resume\n" + expected::syntax);
  EXPECT_TRUE(box.get("out.dat") == cut(r.whole.edges, 0.5));
  EXPECT_EQ(box.get("out.dat.kestravin"), running(r.whole.record));
}

// A sparse list's run at cut-off 90 cut at 61 points, each resumed at
// cut-off 80 with its record and without: refused every time. A row check
// alone passes most of these, since few pairs score 80 to 89.
TEST(Resume, CutSweepAtAnotherCutOff) {
  cli::sandbox box;
  gen::family_shape shape;
  shape.lines = 1500;
  shape.min_len = 30;
  shape.max_len = 70;
  shape.unrelated = 0.5;
  box.put("in.dat", gen::family_text(31, shape));
  const run_files earlier = run_to_end(box, {"in.dat", "out.dat", "90"});
  ASSERT_GT(std::count(earlier.edges.begin(), earlier.edges.end(), '\n'), 150);
  int refused = 0;
  for (int k = 1; k <= 61; ++k) {
    const double share = k / 62.0;
    const std::string edges = k % 2 ? cut(earlier.edges, share) : cut_at_line(earlier.edges, share);
    for (const bool with_record : {true, false}) {
      SCOPED_TRACE("cut " + std::to_string(k) + (with_record ? ", with its record" : ", no record"));
      box.put("out.dat", edges);
      ::unlink(box.path("out.dat.kestravin").c_str());
      if (with_record) box.put("out.dat.kestravin", running(earlier.record));
      const auto res = box.run({"--resume", "in.dat", "out.dat", "80"});
      EXPECT_EQ(res.status, 1);
      EXPECT_EQ(expected::without_base_notes(res.out), with_record ? "can't resume out.dat: the cut-off was 90\n"
                                     : "can't resume out.dat: it has no run record (out.dat.kestravin)\n");
      EXPECT_TRUE(box.get("out.dat") == edges);
      refused += res.status == 1;
    }
  }
  EXPECT_EQ(refused, 122);
}

// What an earlier version's file or a damaged record gets, and what is a
// fresh start whatever record is left.
TEST(Resume, RunRecords) {
  const runs& r = reference_runs();
  const std::string half = cut(r.whole.edges, 0.5);
  const std::string record = running(r.whole.record);
  std::string future = record;
  future.replace(future.find("format: 2"), 9, "format: 3");
  struct record_case {
    const char* name;
    const char* edges;   // nullptr: no file
    std::string before;  // the record; "" none
    int status;
    std::string says;
  };
  const std::string no_record = "can't resume out.dat: it has no run record (out.dat.kestravin)\n";
  const record_case cases[] = {
      {"a file of 0.2.0: no record", "half", "", 1, no_record},
      {"a finished file, no record", "whole", "", 1, no_record},
      {"a record of text", "half", "hello\n", 1, "can't resume out.dat: its run record out.dat.kestravin is damaged\n"},
      {"a record without its state", "half", record.substr(0, record.rfind("state: ")), 1,
       "can't resume out.dat: its run record out.dat.kestravin is damaged\n"},
      {"a record cut in its last line", "half", record.substr(0, record.size() - 3), 1,
       "can't resume out.dat: its run record out.dat.kestravin is damaged\n"},
      {"a record of another format", "half", future, 1, "can't resume out.dat: the format version was 3\n"},
      {"an empty file with another run's record", "", running(r.lower.record), 1,
       "can't resume out.dat: the cut-off was 25\n"},
      {"an empty file, no record: a fresh start", "", "", 0, ""},
      {"no file, another run's record: a fresh start", nullptr, r.lower.record, 0, ""},
      {"no file, no record", nullptr, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("a.dat", r.list);
    std::string edges;
    if (c.edges) {
      edges = std::string(c.edges) == "half" ? half : std::string(c.edges) == "whole" ? r.whole.edges : "";
      box.put("out.dat", edges);
    }
    if (!c.before.empty()) box.put("out.dat.kestravin", c.before);
    const auto res = box.run({"--resume", "a.dat", "out.dat", "30"});
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.out, c.says);
    if (c.status == 0) {
      EXPECT_TRUE(box.get("out.dat") == r.whole.edges);
      EXPECT_EQ(box.get("out.dat.kestravin"), r.whole.record);
    } else {
      EXPECT_TRUE(box.get("out.dat") == edges);
      EXPECT_EQ(cli::exists(box.path("out.dat.kestravin")), !c.before.empty());
      if (!c.before.empty()) {
        EXPECT_EQ(box.get("out.dat.kestravin"), c.before);
      }
    }
  }
}

// What a resume says of what it kept, on four equal lines (every pair an
// edge: rows 0, 1 and 2 hold 3, 2 and 1 lines), with the numbers written
// out by hand; --quiet says none of it, and a part that had ended says
// "already complete" in place of its progress log's totals.
TEST(Resume, SaysWhatItKept) {
  cli::sandbox box;
  box.put("in.dat", "ACGTTGCAAC\nACGTTGCAAC\nACGTTGCAAC\nACGTTGCAAC\n");
  ASSERT_EQ(box.run({"-q", "in.dat", "full.dat", "10"}).status, 0);
  const std::string full = box.get("full.dat"), record = box.get("full.dat.kestravin");
  ASSERT_EQ(std::count(full.begin(), full.end(), '\n'), 6);
  auto lines = [&](int k) {  // the first k lines
    size_t at = 0;
    for (int n = 0; n < k; ++n) at = full.find('\n', at) + 1;
    return full.substr(0, at);
  };
  struct said_case {
    const char* name;
    std::string kept;  // the file before the resume
    bool complete;     // the record says the run ended
    std::vector<std::string> options;
    std::string out, err;
  };
  const said_case cases[] = {
      {"row 0 whole", lines(3), false, {}, "resumed: kept 3 lines (rows 0\u20130), scoring from row 1\n", ""},
      {"into row 1", lines(4), false, {}, "resumed: kept 4 lines (rows 0\u20131), scoring from row 2\n", ""},
      {"into row 1, a cut line after", lines(4) + "1\t3", false, {"-t", "2"},
       "resumed: kept 4 lines (rows 0\u20131), scoring from row 2\n", ""},
      {"into row 1, quiet", lines(4), false, {"-q"}, "", ""},
      {"nothing kept", "", false, {}, "", ""},
      {"every line, not marked complete", full, false, {}, "resumed: kept 6 lines (rows 0\u20132), scoring from row 3\n",
       ""},
      {"complete", full, true, {}, "already complete: nothing to score\n", ""},
      {"complete, with its progress log", full, true, {"--progress"}, "already complete: nothing to score\n", ""},
      {"complete, quiet", full, true, {"-q"}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box.put("out.dat", c.kept);
    box.put("out.dat.kestravin", c.complete ? record : cli::running_record(record));
    std::vector<std::string> args = {"--resume"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"in.dat", "out.dat", "10"});
    const auto res = box.run(args);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, c.out);
    EXPECT_EQ(res.err, c.err);
    EXPECT_TRUE(box.get("out.dat") == full) << "differs from the uninterrupted run";
    EXPECT_EQ(box.get("out.dat.kestravin"), record);
    // The other tests' reckoning of the message from the file kept.
    if (c.out.rfind("resumed: ", 0) == 0) {
      EXPECT_EQ(expected::resumed(c.kept), c.out);
    }
  }
}

// The bundled example, as a user would cut it back by hand (rows up to 12
// of a cut-off 70 run) and resume it at cut-off 60.
TEST(Resume, BundledExampleAtAnotherCutOff) {
  const std::string source = __FILE__;
  const std::string examples = source.substr(0, source.rfind("/tests/")) + "/examples/";
  cli::sandbox box;
  box.put("tirs.dat", cli::read_file(examples + "tir_list.dat"));
  ASSERT_EQ(box.run({"tirs.dat", "e70", "70"}).status, 0);
  const std::string e70 = box.get("e70");
  std::string head;
  for (size_t at = 0; at < e70.size();) {
    const size_t lf = e70.find('\n', at);
    if (std::stoi(e70.substr(at)) <= 12) head += e70.substr(at, lf + 1 - at);
    at = lf + 1;
  }
  ASSERT_FALSE(head.empty());
  ASSERT_LT(head.size(), e70.size());
  box.put("t", head);
  auto res = box.run({"--resume", "tirs.dat", "t", "60"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "can't resume t: it has no run record (t.kestravin)\n");
  EXPECT_EQ(box.get("t"), head);
  box.put("t.kestravin", box.get("e70.kestravin"));
  res = box.run({"--resume", "tirs.dat", "t", "60"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "can't resume t: the cut-off was 70\n");
  EXPECT_EQ(box.get("t"), head);
  // At its own cut-off the finished run's record vouches for every byte of
  // a longer file: refused. With the record of the run in its first moments,
  // it is finished as the run would have been.
  res = box.run({"--resume", "tirs.dat", "t", "70"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "can't resume t: its lines are not the ones its run record describes\n");
  EXPECT_EQ(box.get("t"), head);
  box.put("t.kestravin", cli::running_record(box.get("e70.kestravin")));
  res = box.run({"--resume", "tirs.dat", "t", "70"});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(box.get("t"), e70);
  ASSERT_EQ(box.run({"tirs.dat", "e60", "60"}).status, 0);
  EXPECT_EQ(box.get("e60"), cli::read_file(examples + "tir_list.edges60"));
}

// After a resume the summary gives the whole run's counts, and apart from
// them the pairs this process scored; a finished run resumed again is left
// as it is, its record too, and scores nothing.
TEST(Resume, SummaryOfAResumedRun) {
  const runs& r = reference_runs();
  const int32_t n = 500;
  struct summary_case {
    const char* name;
    std::string edges, record;  // before the run
    std::vector<std::string> options;
  };
  const summary_case cases[] = {
      {"cut in a line", cut(r.whole.edges, 0.5), running(r.whole.record), {}},
      {"cut after a line, four threads", cut_at_line(r.whole.edges, 0.3), running(r.whole.record), {"-t", "4"}},
      {"finished", r.whole.edges, r.whole.record, {}},
      {"a part, cut", cut(r.part2.edges, 0.4), running(r.part2.record), {"--part", "2/3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("a.dat", r.list);
    box.put("out.dat", c.edges);
    box.put("out.dat.kestravin", c.record);
    const bool part = !c.options.empty() && c.options[0] == "--part";
    const run_files& full = part ? r.part2 : r.whole;
    struct stat before, edges_before;
    ASSERT_EQ(::stat(box.path("out.dat.kestravin").c_str(), &before), 0);
    ASSERT_EQ(::stat(box.path("out.dat").c_str(), &edges_before), 0);
    std::vector<std::string> args = {"--resume", "--stats", "s.json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"a.dat", "out.dat", "30"});
    const auto res = box.run(args);
    ASSERT_EQ(res.status, 0) << res.out;
    ASSERT_TRUE(box.get("out.dat") == full.edges);
    EXPECT_EQ(box.get("out.dat.kestravin"), full.record);
    // The part's rows, and the pairs of those after the last whole line kept.
    const std::string kept = c.edges.substr(0, c.edges.rfind('\n') + 1);
    int32_t first = 0, last = n;
    if (part) {
      const kestravin::row_range slice = kestravin::part_rows(n, 2, 3);
      first = slice.first;
      last = slice.last;
    }
    uint64_t pairs = 0, now = 0;
    const int64_t kept_i = std::stoll(kept.substr(kept.rfind('\n', kept.size() - 2) + 1));
    const int64_t kept_j = std::stoll(kept.substr(kept.find('\t', kept.rfind('\n', kept.size() - 2) + 1) + 1));
    for (int32_t i = first; i < last; ++i) {
      pairs += n - 1 - i;
      if (i > kept_i) now += n - 1 - i;
    }
    if (c.edges != full.edges) now += n - 1 - kept_j;
    uint64_t same = 0, diff = 0;
    for (size_t lf = full.edges.find('\n'); lf != std::string::npos; lf = full.edges.find('\n', lf + 1))
      ++(full.edges[full.edges.rfind('\t', lf) + 1] == 'S' ? same : diff);
    const std::string json = box.get("s.json");
    EXPECT_EQ(summary_value(json, "pairs"), std::to_string(pairs));
    EXPECT_EQ(summary_value(json, "pairs_this_process"), std::to_string(now));
    EXPECT_EQ(summary_value(json, "edges_same_strand"), std::to_string(same));
    EXPECT_EQ(summary_value(json, "edges_opposite_strand"), std::to_string(diff));
    EXPECT_EQ(summary_value(json, "pairs_opposite_strand"), std::to_string(pairs - same));
    EXPECT_EQ(summary_value(json, "bytes_written"), std::to_string(full.edges.size()));
    if (c.edges == full.edges) {
      // Not even rewritten: the same record file, the edge list unmodified.
      struct stat after, edges_after;
      ASSERT_EQ(::stat(box.path("out.dat.kestravin").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      ASSERT_EQ(::stat(box.path("out.dat").c_str(), &edges_after), 0);
      EXPECT_EQ(edges_after.st_mtim.tv_sec, edges_before.st_mtim.tv_sec);
      EXPECT_EQ(edges_after.st_mtim.tv_nsec, edges_before.st_mtim.tv_nsec);
    }
  }
}

// Runs killed for real (SIGKILL, at a random moment once their file holds
// something, or finished if they were quicker), resumed at another cut-off: refused, the
// file and its record as the kill left them; resumed at their own, finished
// as an uninterrupted run.
TEST(Resume, KilledRunsAtAnotherCutOff) {
  cli::sandbox box;
  box.put("in.dat", gen::edge_list(21, 3000, 20, 60));
  const run_files full = run_to_end(box, {"-t", "4", "in.dat", "out.dat", "30"});
  ASSERT_GT(full.edges.size(), size_t{3} << 20);
  std::mt19937 rng(17);
  for (const char* threads : {"1", "4"}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string("-t ") + threads + ", round " + std::to_string(round));
      ::unlink(box.path("out.dat").c_str());
      const pid_t pid = box.start({"-q", "-t", threads, "in.dat", "out.dat", "30"});
      ASSERT_GT(pid, 0);
      for (int k = 0; k < 20000; ++k) {
        struct stat st;
        if (::stat(box.path("out.dat").c_str(), &st) == 0 && st.st_size > 0) break;
        ::usleep(500);
      }
      // A random moment after the first block; four threads finish sooner.
      ::usleep(static_cast<useconds_t>(rng() % (threads[0] == '1' ? 300000 : 60000)));
      ::kill(pid, SIGKILL);
      box.wait(pid);
      const std::string edges = box.get("out.dat"), record = box.get("out.dat.kestravin");
      ASSERT_FALSE(edges.empty());
      std::cout << "-t " << threads << ": killed at " << edges.size() << " of " << full.edges.size() << " bytes\n";
      for (const char* other : {"29", "31", "20", "40"}) {
        const auto res = box.run({"--resume", "-t", threads, "in.dat", "out.dat", other});
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.out, "can't resume out.dat: the cut-off was 30\n") << "at cut-off " << other;
        EXPECT_TRUE(box.get("out.dat") == edges);
        EXPECT_EQ(box.get("out.dat.kestravin"), record);
      }
      const auto res = box.run({"--resume", "-t", threads, "in.dat", "out.dat", "30"});
      EXPECT_EQ(res.status, 0) << res.out;
      EXPECT_TRUE(box.get("out.dat") == full.edges) << "differs from the uninterrupted run";
      EXPECT_EQ(box.get("out.dat.kestravin"), full.record);
    }
  }
}

namespace {

// The end of the row that holds the line around `share` of the text: a
// prefix that a checkpoint may vouch for.
std::string up_to_row_end(const std::string& edges, double share) {
  size_t at = edges.find('\n', static_cast<size_t>(static_cast<double>(edges.size()) * share)) + 1;
  const auto row_of = [&](size_t line) { return std::stoll(edges.substr(line)); };
  const size_t line_start = edges.rfind('\n', at - 2) + 1;
  const long long i = row_of(line_start);
  while (at < edges.size() && row_of(at) == i) at = edges.find('\n', at) + 1;
  return edges.substr(0, at);
}

}  // namespace

// A record that vouches for bytes: a file that lacks them is another run's,
// whatever its lines look like, and is refused untouched; a file that has
// them is finished as the uninterrupted run. The earlier checks, by rows
// scored again, could be fooled by another run's file whose first and last
// rows this run shares.
TEST(Resume, RecordVouchesForItsBytes) {
  const runs& r = reference_runs();
  const std::string not_recorded = "can't resume out.dat: its lines are not the ones its run record describes\n";
  const std::string mismatch = "can't resume out.dat: it does not match this run\n";
  cli::sandbox lib_box;
  lib_box.put("a.dat", r.list);
  lib_box.put("lib.dat", r.other_list.substr(0, r.other_list.size() / 3));
  lib_box.put("lib2.dat", r.other_list.substr(r.other_list.size() / 3));
  const run_files against = run_to_end(lib_box, {"--against", "lib.dat", "a.dat", "out.dat", "30"});
  const run_files against2 = run_to_end(lib_box, {"--against", "lib2.dat", "a.dat", "out.dat", "30"});
  const std::string whole_prefix = up_to_row_end(r.whole.edges, 0.3);
  const std::string against_prefix = up_to_row_end(against.edges, 0.3);
  ASSERT_LT(whole_prefix.size(), r.whole.edges.size() / 2);
  ASSERT_GT(against2.edges.size(), 1000u);
  struct vouch_case {
    const char* name;
    bool library;         // this run: --against lib.dat; else the square run of a.dat at 30
    std::string edges;    // the file
    std::string record;   // beside it
    int status;
    std::string says;
  };
  std::string shortened = r.whole.record;
  const std::string half = cut_at_line(r.whole.edges, 0.5);
  const size_t count = shortened.find("complete, ") + 10;
  shortened.replace(count, shortened.find(' ', count) - count, std::to_string(half.size()));
  const vouch_case cases[] = {
      {"another list's file, record running", false, r.other.edges, cli::running_record(r.whole.record, whole_prefix), 1,
       not_recorded},
      {"another list's file, record complete", false, r.other.edges, r.whole.record, 1, not_recorded},
      {"another cut-off's file, record running", false, r.lower.edges, cli::running_record(r.whole.record, whole_prefix),
       1, not_recorded},
      {"another cut-off's file, record complete", false, r.lower.edges, r.whole.record, 1, not_recorded},
      {"another library's file, record running", true, against2.edges, cli::running_record(against.record, against_prefix),
       1, not_recorded},
      {"another library's file, record complete", true, against2.edges, against.record, 1, not_recorded},
      {"a complete record edited to a shortened file's length", false, half, shortened, 1, not_recorded},
      {"a complete record, the file one line short", false,
       r.whole.edges.substr(0, r.whole.edges.rfind('\n', r.whole.edges.size() - 2) + 1), r.whole.record, 1, not_recorded},
      {"the vouched prefix with one score edited", false,
       [&] {
         std::string e = cut(r.whole.edges, 0.6);
         const size_t tab = e.find('\t', e.find('\t', whole_prefix.size() / 2) + 1);
         e[tab + 1] = e[tab + 1] == '9' ? '8' : '9';
         return e;
       }(),
       cli::running_record(r.whole.record, whole_prefix), 1, not_recorded},
      {"the file shorter than its checkpoint", false, whole_prefix.substr(0, whole_prefix.size() / 2),
       cli::running_record(r.whole.record, whole_prefix), 1, not_recorded},
      {"another list's lines after the vouched prefix", false,
       whole_prefix + r.other.edges.substr(r.other.edges.find('\n', whole_prefix.size()) + 1, 4000),
       cli::running_record(r.whole.record, whole_prefix), 1, mismatch},
      {"its own file cut after the checkpoint", false, cut(r.whole.edges, 0.7),
       cli::running_record(r.whole.record, whole_prefix), 0, ""},
      {"its own file cut at the checkpoint", false, whole_prefix, cli::running_record(r.whole.record, whole_prefix), 0,
       ""},
      {"its own file against a library", true, cut(against.edges, 0.8),
       cli::running_record(against.record, against_prefix), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("a.dat", r.list);
    box.put("lib.dat", lib_box.get("lib.dat"));
    box.put("out.dat", c.edges);
    box.put("out.dat.kestravin", c.record);
    std::vector<std::string> args = {"--resume"};
    if (c.library) args.insert(args.end(), {"--against", "lib.dat"});
    args.insert(args.end(), {"a.dat", "out.dat", "30"});
    const auto res = box.run(args);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.out, c.status == 0 && c.says.empty() ? expected::resumed(c.edges) : c.says);
    const run_files& full = c.library ? against : r.whole;
    if (c.status == 0) {
      EXPECT_TRUE(box.get("out.dat") == full.edges) << "differs from the uninterrupted run";
      EXPECT_EQ(box.get("out.dat.kestravin"), full.record);
    } else {
      EXPECT_TRUE(box.get("out.dat") == c.edges) << "the refused file was changed";
      EXPECT_EQ(box.get("out.dat.kestravin"), c.record) << "the refused file's record was changed";
    }
  }
}

// Another run's file moved in beside this run's record, as in the report
// that found the gap: two lists that share their first and last rows.
TEST(Resume, AnotherListsFileSharingItsEndRows) {
  cli::sandbox box;
  box.put("a.dat", "CATG\nCATG\nTTGG\nCCCC\nCCCC\n");
  box.put("b.dat", "CATG\nCATG\nCCCC\nCCCC\nCCCC\n");
  ASSERT_EQ(box.run({"a.dat", "a.out", "8"}).status, 0);
  ASSERT_EQ(box.run({"b.dat", "b.out", "8"}).status, 0);
  const std::string record = box.get("a.out.kestravin"), foreign = box.get("b.out");
  ASSERT_NE(foreign, box.get("a.out"));
  box.put("a.out", foreign);
  const auto res = box.run({"--resume", "a.dat", "a.out", "8"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "can't resume a.out: its lines are not the ones its run record describes\n");
  EXPECT_EQ(box.get("a.out"), foreign);
  EXPECT_EQ(box.get("a.out.kestravin"), record);
}

// A record that is a pipe, a device or a directory: refused at once, never
// waited on (a pipe without a writer blocks an ordinary open for ever).
TEST(Resume, RecordsThatAreNotFiles) {
  const runs& r = reference_runs();
  const std::string half = cut(r.whole.edges, 0.5);
  struct odd_record {
    const char* name;
    std::function<void(const cli::sandbox&)> make;
    std::string says;
  };
  const std::string damaged = "can't resume out.dat: its run record out.dat.kestravin is damaged\n";
  const odd_record cases[] = {
      {"a FIFO", [](const cli::sandbox& b) { ASSERT_EQ(::mkfifo(b.path("out.dat.kestravin").c_str(), 0600), 0); },
       damaged},
      {"a link to /dev/zero",
       [](const cli::sandbox& b) { ASSERT_EQ(::symlink("/dev/zero", b.path("out.dat.kestravin").c_str()), 0); },
       damaged},
      {"a link to a FIFO",
       [](const cli::sandbox& b) {
         ASSERT_EQ(::mkfifo(b.path("fifo").c_str(), 0600), 0);
         ASSERT_EQ(::symlink("fifo", b.path("out.dat.kestravin").c_str()), 0);
       },
       damaged},
      {"a directory", [](const cli::sandbox& b) { ASSERT_EQ(::mkdir(b.path("out.dat.kestravin").c_str(), 0700), 0); },
       "can't resume out.dat: its run record out.dat.kestravin cannot be read: Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("a.dat", r.list);
    box.put("out.dat", half);
    c.make(box);
    const pid_t pid = box.start({"--resume", "a.dat", "out.dat", "30"});
    ASSERT_GT(pid, 0);
    // Ten seconds, then the run is taken for hung and killed.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      for (int k = 0; k < 1000 && !done; ++k) ::usleep(10000);
      if (!done) ::kill(pid, SIGKILL);
    });
    const auto res = box.wait(pid);
    done = true;
    watchdog.join();
    EXPECT_EQ(res.signal, 0) << "hung on its record";
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err + res.out, c.says);
    EXPECT_TRUE(box.get("out.dat") == half);
  }
}

// Killed for real once the record vouches for part of the file: what it
// vouches for is the uninterrupted run's prefix, byte for byte, and the
// resumed file is the uninterrupted run's.
TEST(Resume, KilledAfterACheckpoint) {
  cli::sandbox box;
  // Long enough (a few seconds on one thread) for checkpoints to come, with
  // a modest file. How long that is depends on the build (the scalar one is
  // tens of times slower) and on emulation: a run of 3,000 lines tells.
  box.put("in.dat", gen::edge_list(22, 3000, 20, 60));
  const auto t0 = std::chrono::steady_clock::now();
  run_to_end(box, {"-t", "1", "in.dat", "out.dat", "40"});
  const double probe = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Pairs grow with the square of the lines: aim at about 3 s on one thread.
  const int lines = static_cast<int>(std::clamp(3000 * std::sqrt(3.0 / std::max(probe, 1e-3)), 3000.0, 16000.0));
  std::cout << "3,000 lines took " << probe << " s on one thread: " << lines << " lines\n";
  box.put("in.dat", gen::edge_list(22, lines, 20, 60));
  const run_files full = run_to_end(box, {"-t", "4", "in.dat", "out.dat", "40"});
  std::mt19937 rng(23);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("-t ") + threads);
    ::unlink(box.path("out.dat").c_str());
    ::unlink(box.path("out.dat.kestravin").c_str());
    const pid_t pid = box.start({"-q", "-t", threads, "in.dat", "out.dat", "40"});
    ASSERT_GT(pid, 0);
    long long vouched = 0;
    for (bool going = true; going && vouched == 0;) {
      const std::string record = cli::exists(box.path("out.dat.kestravin")) ? box.get("out.dat.kestravin") : "";
      const size_t at = record.find("state: running, ");
      if (at != std::string::npos) vouched = std::stoll(record.substr(at + 16));
      going = record.find("state: complete") == std::string::npos;
      if (vouched == 0) ::usleep(500);
    }
    ::usleep(static_cast<useconds_t>(rng() % 300000));
    ::kill(pid, SIGKILL);
    box.wait(pid);
    const std::string edges = box.get("out.dat"), record = box.get("out.dat.kestravin");
    if (record.find("state: complete") != std::string::npos) continue;  // it finished first
    ASSERT_GT(vouched, 0) << "no checkpoint in the record";
    const size_t at = record.find("state: running, ");
    ASSERT_NE(at, std::string::npos) << record;
    const size_t bytes = std::stoull(record.substr(at + 16));
    ASSERT_LE(bytes, edges.size());
    EXPECT_TRUE(edges.compare(0, bytes, full.edges, 0, bytes) == 0) << "the checkpoint vouches for other bytes";
    EXPECT_EQ(record, cli::running_record(full.record, full.edges.substr(0, bytes)));
    std::cout << "-t " << threads << ": killed at " << edges.size() << " bytes, " << bytes << " vouched for\n";
    const auto res = box.run({"--resume", "-t", threads, "in.dat", "out.dat", "40"});
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_TRUE(box.get("out.dat") == full.edges) << "differs from the uninterrupted run";
    EXPECT_EQ(box.get("out.dat.kestravin"), full.record);
  }
}

// Records of format 1, as the release before checkpoints wrote them (the
// fixtures are that release's own records of these lists): still read, their
// files resumed by the rows scored again, as then.
TEST(Resume, Format1RecordsStillResume) {
  const std::string source = __FILE__;
  const std::string fixtures = source.substr(0, source.rfind("/tests/")) + "/tests/fixtures/format1/";
  struct old_case {
    const char* name;
    std::vector<std::string> options;  // before "list.dat out.dat 40"
    const char* record;
  };
  const old_case cases[] = {
      {"square", {}, "square.kestravin"},
      {"against a library", {"--against", "library.dat"}, "against.kestravin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("list.dat", cli::read_file(fixtures + "list.dat"));
    box.put("library.dat", cli::read_file(fixtures + "library.dat"));
    auto args = [&](bool resume, const char* cutoff) {
      std::vector<std::string> a;
      if (resume) a.push_back("--resume");
      a.insert(a.end(), c.options.begin(), c.options.end());
      a.insert(a.end(), {"list.dat", "out.dat", cutoff});
      return a;
    };
    const run_files full = run_to_end(box, args(false, "40"));
    const std::string old_record = cli::read_file(fixtures + c.record);
    ASSERT_NE(old_record.find("\nformat: 1\n"), std::string::npos);
    ASSERT_NE(old_record.find("state: complete, " + std::to_string(full.edges.size()) + " bytes\n"), std::string::npos)
        << "the fixture is not of this list's edge list";
    const std::string old_running = old_record.substr(0, old_record.rfind("state: ")) + "state: running\n";
    // Cut short under a running record: finished as the uninterrupted run,
    // which then leaves a record of today's format.
    box.put("out.dat", cut(full.edges, 0.6));
    box.put("out.dat.kestravin", old_running);
    auto res = box.run(args(true, "40"));
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_TRUE(box.get("out.dat") == full.edges);
    EXPECT_EQ(box.get("out.dat.kestravin"), full.record);
    // Finished under its complete record: left as it is, the record too.
    box.put("out.dat.kestravin", old_record);
    res = box.run(args(true, "40"));
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_TRUE(box.get("out.dat") == full.edges);
    EXPECT_EQ(box.get("out.dat.kestravin"), old_record);
    // Another run's: refused as before, by its fields and by its rows.
    box.put("out.dat.kestravin", old_running);
    res = box.run(args(true, "41"));
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "can't resume out.dat: the cut-off was 40\n");
    box.put("list.dat", cli::read_file(fixtures + "list.dat") + "ACGTACGTACGTACGTACGTACGT\n");
    res = box.run(args(true, "40"));
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "can't resume out.dat: the list was " + record_value(old_record, "list") + "\n");
    EXPECT_EQ(box.get("out.dat.kestravin"), old_running);
  }
}

// The record's digests are XXH3-128 of the bytes, as xxhsum -H2 computes
// them: of the finished file, and of the checkpoint's prefix after a kill.
TEST(Resume, DigestsAreTheBytesXXH3) {
  cli::sandbox box;
  if (box.exec({"xxhsum", "-H2", "/dev/null"}).status != 0) GTEST_SKIP() << "xxhsum (Debian package xxhash) is missing";
  const runs& r = reference_runs();
  box.put("a.dat", r.list);
  auto xxh128 = [&](const std::string& name) { return box.exec({"xxhsum", "-H2", name}).out.substr(0, 32); };
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("-t ") + threads);
    ASSERT_EQ(box.run({"-t", threads, "a.dat", "out.dat", "30"}).status, 0);
    EXPECT_EQ(record_value(box.get("out.dat.kestravin"), "state"),
              "complete, " + std::to_string(r.whole.edges.size()) + " bytes, digest " + xxh128("out.dat"));
  }
  box.put("out.dat", cut(r.whole.edges, 0.4));
  box.put("out.dat.kestravin", running(r.whole.record));
  ASSERT_EQ(box.run({"--resume", "-t", "3", "a.dat", "out.dat", "30"}).status, 0);
  EXPECT_EQ(record_value(box.get("out.dat.kestravin"), "state"),
            "complete, " + std::to_string(r.whole.edges.size()) + " bytes, digest " + xxh128("out.dat"));
}
