#include "driver/run/stats.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "compare/dispatch/registry.h"
#include "driver/io/messages.h"
#include "driver/io/run_config.h"

namespace kestravin {

run_summary summarize(const run_config& config, int32_t threads, int32_t lines, uint64_t pairs,
                      uint64_t pairs_now, double wall_seconds, const run_tally& tally) {
  run_summary s;
  s.version = version_number();
  s.kernel = s.pair_kernel = best_kernel().name;
  s.threads = threads;
  s.lines = lines;
  s.cutoff = config.cutoff;
  s.part = config.part;
  s.parts = config.parts;
  s.pairs = pairs;
  s.pairs_this_process = pairs_now;
  s.same_edges = tally.same_edges;
  s.same_hits = tally.same_hits;
  s.diff_edges = tally.diff_edges;
  s.filtered = config.filters.any();
  s.both_strands = s.filtered || config.strand == strand_rule::best;
  s.ends = config.ends == end_rule::free ? "free" : "global";
  s.filtered_same = tally.filtered_same;
  s.filtered_diff = tally.filtered_diff;
  s.bytes = tally.file_bytes;
  s.text_bytes = tally.text_bytes;
  s.wall_seconds = wall_seconds;
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) == 0) {
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    s.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    s.peak_rss_kib = usage.ru_maxrss;  // kilobytes on Linux
  }
  return s;
}

void record_kernels(run_summary& s, const kernel_calibration& k) {
  s.choice_method = k.method;
  s.kernel = k.choice.batch->name;
  s.pair_kernel = k.choice.pair->name;
  s.figure_kernel = k.choice.figures->name;
  s.half_cost = k.choice.half_cost;
  s.planned_seconds = k.planned_seconds;
  s.calibration_seconds = k.seconds;
  // "kind variant [half cost] microseconds, rows timed, picoseconds a
  // cell" for every candidate, in the order tried; "dropped" after one
  // left out as far slower than the best.
  s.kernel_timings.clear();
  for (const auto& t : k.timings) {
    char buf[160];
    const std::string half = t.kind == "pair" ? "" : " h" + std::to_string(t.half_cost);
    std::snprintf(buf, sizeof buf, "%s%s %s%s %.2f us %d rows %.2f ps/cell%s", s.kernel_timings.empty() ? "" : ", ",
                  t.kind.c_str(), t.variant.c_str(), half.c_str(), t.seconds * 1e6, t.reports,
                  t.cells > 0 ? t.seconds / t.cells * 1e12 : 0.0, t.dropped ? " dropped" : "");
    s.kernel_timings += buf;
  }
}

namespace {

// A JSON string: the kernel and version names are plain, but say so
// exactly rather than assume it.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

}  // namespace

std::string summary_json(const run_summary& s) {
  // Every pair is scored on its own strand; a pair goes on to the opposite
  // strand exactly when its own strand missed the cut-off, that is when it
  // is not a SameStrand edge, kept or dropped by a filter. With --best the
  // edges kept are fewer than the hits that passed the filters, which
  // decide it.
  // With filters (whose edge may fall back on the opposite strand) or
  // --strand best, every pair is considered on both.
  const uint64_t opposite =
      s.both_strands ? s.pairs : s.pairs - (s.best > 0 ? s.same_hits : s.same_edges) - s.filtered_same;
  std::string j = "{\n";
  auto key = [&](const char* name, const std::string& value, bool last = false) {
    j += std::string("  \"") + name + "\": " + value + (last ? "\n" : ",\n");
  };
  key("version", quoted(s.version));
  key("kernel", quoted(s.kernel));
  key("kernel_pair", quoted(s.pair_kernel));
  key("kernel_figures", quoted(s.figure_kernel));
  key("kernel_half_cost", std::to_string(s.half_cost));
  key("kernel_choice", quoted(s.choice_method));
  key("kernel_planned_seconds", fixed(s.planned_seconds, 3));
  key("kernel_choice_seconds", fixed(s.calibration_seconds, 4));
  key("kernel_timings_us", quoted(s.kernel_timings));
  key("threads", std::to_string(s.threads));
  key("lines", std::to_string(s.lines));
  for (const auto& [name, value] : s.kind_keys) key(name.c_str(), value);
  key("pairs", std::to_string(s.pairs));
  key("pairs_same_strand", std::to_string(s.pairs));
  key("pairs_opposite_strand", std::to_string(opposite));
  key("pairs_this_process", std::to_string(s.pairs_this_process));
  key("edges_same_strand", std::to_string(s.same_edges));
  key("edges_opposite_strand", std::to_string(s.diff_edges));
  if (s.filtered) {
    key("edges_filtered", std::to_string(s.filtered_same + s.filtered_diff));
    key("pairs_cut_by_min_identity", std::to_string(s.cut_identity));
    key("pairs_cut_by_min_coverage", std::to_string(s.cut_coverage));
    key("pairs_cut_by_min_aligned", std::to_string(s.cut_aligned));
  }
  for (const auto& [name, value] : s.family_keys) key(name.c_str(), value);
  key("cutoff", std::to_string(s.cutoff));
  if (s.ends != "global") key("ends", quoted(s.ends));  // a default run's summary as it always was
  key("part", quoted(std::to_string(s.part) + "/" + std::to_string(s.parts)));
  key("wall_seconds", fixed(s.wall_seconds, 3));
  key("cpu_seconds", fixed(s.cpu_seconds, 3));
  key("peak_rss_kib", std::to_string(s.peak_rss_kib));
  key("bytes_written", std::to_string(s.bytes));
  key("text_bytes", std::to_string(s.text_bytes), true);
  return j + "}\n";
}

bool write_atomically(const std::string& path, const std::string& text, std::string& error, bool durable) {
  // A device or a pipe (/dev/stdout, /dev/null) is written as it is:
  // renaming over it would replace the device node itself.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || !write_all(fd, text)) {
      error = cannot_write(path, errno);
      if (fd >= 0) ::close(fd);
      return false;
    }
    ::close(fd);
    return true;
  }
  // Beside the target, so that the rename stays on one file system; the
  // process id keeps two runs aiming at one name apart.
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  auto fail = [&](int fd, int code) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    error = cannot_write(path, code);
    return false;
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = cannot_write(path, errno);
    return false;
  }
  if (!write_all(fd, text)) return fail(fd, errno);
  if (durable && ::fsync(fd) != 0 && errno != EINVAL) return fail(fd, errno);
  if (::close(fd) != 0) return fail(-1, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(-1, errno);
  return true;
}

}  // namespace kestravin
