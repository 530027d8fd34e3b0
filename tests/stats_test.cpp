// The run summary (--stats FILE) from the real binary, read back with a
// small JSON reader, and the readable numbers of the progress lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "compare/dispatch/registry.h"
#include "driver/run/progress.h"
#include "process.h"

namespace {

const std::string four_lines = "AAAACCCC\nGGGGTTTT\nAAAAAAAA\nTTTTTTTT\n";

// A flat JSON object of strings and numbers, the values kept as written
// (strings without their quotes). Anything else fails the parse.
bool parse_flat_object(const std::string& text, std::map<std::string, std::string>& out) {
  size_t at = 0;
  auto blank = [&] {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  };
  auto string_at = [&](std::string& s) {
    if (at >= text.size() || text[at] != '"') return false;
    for (++at; at < text.size() && text[at] != '"'; ++at) {
      if (text[at] == '\\' || static_cast<unsigned char>(text[at]) < 0x20) return false;
      s += text[at];
    }
    if (at >= text.size()) return false;
    ++at;
    return true;
  };
  blank();
  if (at >= text.size() || text[at++] != '{') return false;
  for (;;) {
    blank();
    std::string key, value;
    if (!string_at(key) || out.count(key)) return false;
    blank();
    if (at >= text.size() || text[at++] != ':') return false;
    blank();
    if (at < text.size() && text[at] == '"') {
      if (!string_at(value)) return false;
    } else {
      const size_t start = at;
      if (at < text.size() && text[at] == '-') ++at;
      while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.')) ++at;
      value = text.substr(start, at - start);
      if (value.empty() || value == "-") return false;
    }
    out[key] = value;
    blank();
    if (at < text.size() && text[at] == ',') {
      ++at;
      continue;
    }
    if (at >= text.size() || text[at++] != '}') return false;
    blank();
    return at == text.size();
  }
}

const std::vector<std::string> summary_keys = {
    "version", "kernel", "kernel_pair", "kernel_figures", "kernel_half_cost", "kernel_choice", "kernel_planned_seconds",
    "kernel_choice_seconds", "kernel_timings_us", "threads", "lines", "pairs", "pairs_same_strand",
    "pairs_opposite_strand", "pairs_this_process", "edges_same_strand", "edges_opposite_strand", "cutoff",
    "part", "wall_seconds", "cpu_seconds", "peak_rss_kib", "bytes_written", "text_bytes"};

bool is_number(const std::string& v) {
  if (v.empty()) return false;
  for (char c : v)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  return true;
}

// Runs of the four-line list whose edges are known, with the counts the
// summary must give for them.
TEST(Stats, SummaryOfKnownRuns) {
  struct stats_case {
    std::vector<std::string> args;  // before "in.dat out.dat"
    std::string cutoff;
    std::string edges;
    std::map<std::string, std::string> values;
  };
  const std::string default_edges = "0\t1\t8\tSameStrand\n2\t3\t16\tDiffStrand\n";
  const std::string cutoff4_edges =
      "0\t1\t8\tSameStrand\n0\t2\t4\tSameStrand\n0\t3\t4\tDiffStrand\n"
      "1\t2\t4\tDiffStrand\n1\t3\t4\tSameStrand\n2\t3\t16\tDiffStrand\n";
  const stats_case cases[] = {
      {{"--stats", "s.json"}, "", default_edges,
       {{"threads", "1"}, {"lines", "4"}, {"pairs", "6"}, {"pairs_same_strand", "6"},
        {"pairs_opposite_strand", "5"}, {"edges_same_strand", "1"}, {"edges_opposite_strand", "1"},
        {"cutoff", "5"}, {"part", "1/1"}, {"bytes_written", "35"}, {"text_bytes", "35"}}},
      {{"--stats=s.json", "-t", "3"}, "4", cutoff4_edges,
       {{"threads", "3"}, {"lines", "4"}, {"pairs", "6"}, {"pairs_same_strand", "6"},
        {"pairs_opposite_strand", "3"}, {"edges_same_strand", "3"}, {"edges_opposite_strand", "3"},
        {"cutoff", "4"}, {"part", "1/1"}, {"bytes_written", std::to_string(cutoff4_edges.size())}}},
      // Row 0 holds 3 of the 6 pairs, so part 2 of 2 is rows 1 to 3.
      {{"--part=2/2", "--stats", "s.json"}, "4", "1\t2\t4\tDiffStrand\n1\t3\t4\tSameStrand\n2\t3\t16\tDiffStrand\n",
       {{"threads", "1"}, {"lines", "4"}, {"pairs", "3"}, {"pairs_same_strand", "3"},
        {"pairs_opposite_strand", "2"}, {"edges_same_strand", "1"}, {"edges_opposite_strand", "2"},
        {"cutoff", "4"}, {"part", "2/2"}, {"bytes_written", "52"}, {"text_bytes", "52"}}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line + c.cutoff);
    cli::sandbox box;
    box.put("in.dat", four_lines);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"in.dat", "out.dat"});
    if (!c.cutoff.empty()) args.push_back(c.cutoff);
    const auto r = box.run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string edges = box.get("out.dat");
    EXPECT_EQ(edges, c.edges);
    EXPECT_EQ(cli::listing(box.dir()), (std::vector<std::string>{"in.dat", "out.dat", "out.dat.kestravin", "s.json"}));
    std::map<std::string, std::string> got;
    const std::string json = box.get("s.json");
    ASSERT_TRUE(parse_flat_object(json, got)) << json;
    std::vector<std::string> keys;
    for (const auto& kv : got) keys.push_back(kv.first);
    std::vector<std::string> expect_keys = summary_keys;
    std::sort(expect_keys.begin(), expect_keys.end());
    EXPECT_EQ(keys, expect_keys);
    for (const auto& [key, value] : c.values) EXPECT_EQ(got[key], value) << key;
    EXPECT_EQ("Kestravin " + got["version"] + "\n", box.run({"--version"}).out);
    EXPECT_FALSE(got["kernel"].empty());
    for (const char* key : {"wall_seconds", "cpu_seconds", "peak_rss_kib"})
      EXPECT_TRUE(is_number(got[key])) << key << " " << got[key];
    EXPECT_GT(std::stol(got["peak_rss_kib"]), 0);
  }
}

// bytes_written is the size of the edge list as it is on disk, compressed
// or not, and after --resume with the lines kept from before; text_bytes is
// the same edge list as text.
TEST(Stats, BytesOfTheFileWritten) {
  const std::string edges =
      "0\t1\t8\tSameStrand\n0\t2\t4\tSameStrand\n0\t3\t4\tDiffStrand\n"
      "1\t2\t4\tDiffStrand\n1\t3\t4\tSameStrand\n2\t3\t16\tDiffStrand\n";
  struct bytes_case {
    const char* output;
    std::vector<std::string> options;
    std::string before;  // the output file before the run; empty: none
  };
  const bytes_case cases[] = {
      {"out.dat", {}, ""},
      {"out.gz", {}, ""},
      {"out.zst", {"-t", "2"}, ""},
      // Two whole lines and a cut third kept from a killed run.
      {"out.dat", {"--resume"}, edges.substr(0, 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + (c.before.empty() ? "" : " resumed"));
    cli::sandbox box;
    box.put("in.dat", four_lines);
    if (!c.before.empty()) {
      // The record a killed run leaves: this run's, still "running".
      ASSERT_EQ(box.run({"in.dat", c.output, "4"}).status, 0);
      std::string record = box.get(std::string(c.output) + ".kestravin");
      record = cli::running_record(record);
      box.put(std::string(c.output) + ".kestravin", record);
      box.put(c.output, c.before);
    }
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--stats", "s.json", "in.dat", c.output, "4"});
    const auto r = box.run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string file = box.get(c.output);
    if (std::string(c.output) == "out.dat") EXPECT_EQ(file, edges);
    else EXPECT_NE(file, edges);  // compressed
    std::map<std::string, std::string> got;
    const std::string json = box.get("s.json");
    ASSERT_TRUE(parse_flat_object(json, got)) << json;
    EXPECT_EQ(got["bytes_written"], std::to_string(file.size()));
    EXPECT_EQ(got["text_bytes"], std::to_string(edges.size()));
  }
}

// The summary is written only for a run that succeeded, in one piece, and
// never over the input or the edge list.
TEST(Stats, WrittenWholeOrNotAtAll) {
  struct refusal {
    const char* name;
    std::vector<std::string> args;
    std::string message;
    std::vector<std::string> files;  // left in the directory
  };
  const refusal cases[] = {
      {"the edge list cannot be written", {"--stats", "s.json", "in.dat", "no/out.dat"},
       "can't write no/out.dat: No such file or directory\n", {"in.dat"}},
      {"the summary's directory is missing", {"--stats", "no/s.json", "in.dat", "out.dat"},
       "can't write no/s.json: No such file or directory\n", {"in.dat", "out.dat", "out.dat.kestravin"}},
      {"the summary would be the input", {"--stats", "in.dat", "in.dat", "out.dat"},
       "can't write in.dat: it is the input file\n", {"in.dat"}},
      {"the summary would be the edge list", {"--stats=out.dat", "in.dat", "out.dat"},
       "can't write out.dat: it is also the edge list\n", {"in.dat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("in.dat", four_lines);
    const auto r = box.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(cli::listing(box.dir()), c.files);
    EXPECT_EQ(box.get("in.dat"), four_lines);
  }
  // An older summary is replaced as a whole.
  cli::sandbox box;
  box.put("in.dat", four_lines);
  box.put("s.json", std::string(5000, 'x'));
  ASSERT_EQ(box.run({"--stats", "s.json", "in.dat", "out.dat"}).status, 0);
  std::map<std::string, std::string> got;
  EXPECT_TRUE(parse_flat_object(box.get("s.json"), got));
  EXPECT_EQ(cli::listing(box.dir()), (std::vector<std::string>{"in.dat", "out.dat", "out.dat.kestravin", "s.json"}));
}

// How the kernels were chosen, by the environment: a run this short keeps
// the static choice unless asked to measure, and whatever is chosen writes
// the same edges.
TEST(Stats, KernelChoice) {
  std::vector<const kestravin::kernel_variant*> runnable;
  for (const auto& v : kestravin::kernel_variants())
    if (v.supported()) runnable.push_back(&v);
  const std::string best = runnable.front()->name;
  struct choice_case {
    std::map<std::string, std::string> env;
    std::string choice, kernel;  // kernel: "" when measured (any may win)
  };
  const choice_case cases[] = {
      {{}, "static", best},
      {{{"KESTRAVIN_CALIBRATE", "0"}}, "static", best},
      {{{"KESTRAVIN_KERNEL", "scalar"}}, "forced", "scalar"},
      {{{"KESTRAVIN_KERNEL", "scalar"}, {"KESTRAVIN_CALIBRATE", "1"}}, "forced", "scalar"},
      {{{"KESTRAVIN_CALIBRATE", "1"}}, runnable.size() > 1 ? "measured" : "static", runnable.size() > 1 ? "" : best},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    cli::sandbox box;
    box.put("in.dat", four_lines);
    const auto r = box.run({"--stats", "s.json", "in.dat", "out.dat"}, cli::with_env(c.env));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(box.get("out.dat"), "0\t1\t8\tSameStrand\n2\t3\t16\tDiffStrand\n");
    std::map<std::string, std::string> got;
    ASSERT_TRUE(parse_flat_object(box.get("s.json"), got));
    EXPECT_EQ(got["kernel_choice"], c.choice);
    const std::string timings = got["kernel_timings_us"];
    if (c.choice != "measured") {
      EXPECT_EQ(got["kernel"], c.kernel);
      EXPECT_EQ(got["kernel_pair"], c.kernel);
      EXPECT_EQ(got["kernel_figures"], c.kernel);
      EXPECT_EQ(got["kernel_half_cost"], "0");
      EXPECT_EQ(timings, "");
      continue;
    }
    // Every variant this CPU runs but the scalar one is a candidate of both
    // kinds of call, and the chosen ones are among them.
    for (const auto* v : runnable)
      for (const char* kind : {"batch ", "pair "})
        if (std::string(v->name) != "scalar") {
        EXPECT_NE(timings.find(kind + std::string(v->name) + " "), std::string::npos) << kind << v->name << ": " << timings;
        }
    EXPECT_NE(timings.find("batch " + got["kernel"] + " "), std::string::npos);
    EXPECT_NE(timings.find("pair " + got["kernel_pair"] + " "), std::string::npos);
    EXPECT_TRUE(is_number(got["kernel_half_cost"]));
    EXPECT_TRUE(is_number(got["kernel_choice_seconds"]));
  }
}

TEST(Progress, ReadableNumbers) {
  const std::pair<double, const char*> counts[] = {
      {0, "0"},           {7, "7"},           {999, "999"},        {999.6, "1.0k"},    {1000, "1.0k"},
      {14949, "14.9k"},   {999949, "999.9k"}, {999950, "1.0M"},    {14.9e6, "14.9M"},  {200e6, "200.0M"},
      {15.3e6, "15.3M"},  {2.5e9, "2.5G"},    {1.2e12, "1.2T"},    {3e15, "3.0P"},     {4e18, "4000.0P"},
  };
  for (const auto& [count, text] : counts) EXPECT_EQ(kestravin::count_text(count), text) << count;
  const std::pair<double, const char*> durations[] = {
      {0, "0:00"}, {12, "0:12"}, {59.6, "1:00"}, {3599, "59:59"}, {10930, "3:02:10"}, {-1, "--:--"}, {4e5, "--:--"},
  };
  for (const auto& [seconds, text] : durations) EXPECT_EQ(kestravin::duration_text(seconds), text) << seconds;
  // 14.9M of 200M pairs after a second: 14.9M pairs/s, 12.8 s left.
  EXPECT_EQ(kestravin::progress_text(14900000, 200000000, 1.0),
            "14.9M/200.0M pairs (7.5%), 14.9M pairs/s, 0:12 left");
  EXPECT_EQ(kestravin::progress_text(0, 6, 1.0), "0/6 pairs (0.0%), 0 pairs/s, --:-- left");
  EXPECT_EQ(kestravin::progress_text(1000, 11000000, 1.0), "1.0k/11.0M pairs (0.0%), 1.0k pairs/s, 3:03:19 left");
}

}  // namespace
