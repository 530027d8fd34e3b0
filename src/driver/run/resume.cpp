#include "driver/run/resume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "compare/engine/engine.h"
#include "driver/io/compress.h"
#include "driver/io/digest.h"
#include "driver/io/messages.h"
#include "driver/io/output.h"
#include "driver/io/run_record.h"
#include "driver/run/parts.h"
#include "driver/run/row_sink.h"
#include "driver/run/run_state.h"

namespace kestravin {

namespace {

// No edge line is longer: three 32-bit numbers, three tabs, the label and
// the line feed take at most 47 bytes, and with --identity five counts
// (ten digits, twelve accepted), two fractions of 6 bytes and their tabs
// at most 79 more.
constexpr size_t longest_line = 64;
constexpr size_t longest_figured_line = 160;

// Rows before the first one in the file that are scored to check that
// they have no edges.
constexpr int64_t rows_before_checked = 16;

struct edge_line {
  int64_t i = 0, j = 0, score = 0;
  bool same = false;  // SameStrand
};

enum class parsed { line, cut, bad };

// One line without its line feed, as format_edge writes it: decimal numbers
// without a leading zero or a sign other than the score's minus, one tab
// between fields, a label; with `figures` (--identity) then five counts and
// two fractions of four decimals. `cut` when the text ends where a line
// could still go on (the last line of a killed run).
class line_parser {
 public:
  line_parser(const char* text, size_t size, bool figures = false)
      : p_(text), end_(text + size), figures_(figures) {}

  parsed parse(edge_line& e) {
    parsed r = number(e.i, false);
    if (r != parsed::line || (r = tab()) != parsed::line) return r;
    if ((r = number(e.j, false)) != parsed::line || (r = tab()) != parsed::line) return r;
    if ((r = number(e.score, true)) != parsed::line || (r = tab()) != parsed::line) return r;
    e.same = p_ < end_ && *p_ == 'S';
    if ((r = label()) != parsed::line) return r;
    if (figures_) {
      // The figures are checked against rows scored again, as the scores
      // are; here only their form. A count is at most the two lengths
      // together, below 2^32: ten digits, and a few more are harmless.
      int64_t count;
      for (int k = 0; k < 5; ++k)
        if ((r = tab()) != parsed::line || (r = number(count, false, 12)) != parsed::line) return r;
      for (int k = 0; k < 2; ++k)
        if ((r = tab()) != parsed::line || (r = fraction()) != parsed::line) return r;
    }
    return p_ == end_ ? parsed::line : parsed::bad;
  }

 private:
  // d.dddd: its six bytes, or the start of them at the end of the text.
  parsed fraction() {
    for (int k = 0; k < 6; ++k, ++p_) {
      if (p_ == end_) return parsed::cut;
      if (k == 1 ? *p_ != '.' : (*p_ < '0' || *p_ > '9')) return parsed::bad;
    }
    // The last column ends the line; any other is followed by a tab.
    return p_ == end_ || *p_ == '\t' ? parsed::line : parsed::bad;
  }
  // A score or an index (32 bits), or with more than ten `most_digits` (at
  // most 17, so that the value stays in range) a count.
  parsed number(int64_t& value, bool sign, int most_digits = 10) {
    bool negative = false;
    if (sign && p_ < end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    const char* const start = p_;
    value = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      value = value * 10 + (*p_ - '0');
      if (p_ - start >= most_digits) return parsed::bad;
      ++p_;
    }
    if (p_ == end_) return parsed::cut;
    if (p_ == start || (*start == '0' && p_ - start > 1) || (negative && value == 0)) return parsed::bad;
    if (negative) value = -value;
    return most_digits > 10 || (value >= INT32_MIN && value <= INT32_MAX) ? parsed::line : parsed::bad;
  }
  parsed tab() {
    if (p_ == end_) return parsed::cut;
    return *p_++ == '\t' ? parsed::line : parsed::bad;
  }
  parsed label() {
    const size_t left = static_cast<size_t>(end_ - p_);
    for (const char* word : {"SameStrand", "DiffStrand"}) {
      const size_t n = std::strlen(word);
      if (std::memcmp(p_, word, std::min(left, n)) != 0) continue;
      if (left < n) return parsed::cut;
      p_ += n;
      return parsed::line;
    }
    return parsed::bad;
  }

  const char* p_;
  const char* end_;
  bool figures_;
};

// What the scan of the old file finds. `from` is where the record's
// checkpoint ends (0 without one): the lines before it are vouched for by
// their digest, those after it by rows scored again.
struct scanned {
  int64_t keep = 0;  // bytes of whole lines to keep
  bool any = false;  // at least one line kept
  uint64_t same = 0, diff = 0;  // edges kept
  edge_line last;
  bool any_after = false;      // a line kept at or after `from`
  edge_line first;             // the first of those
  int64_t first_row_end = 0;   // where its row's lines end
  int64_t last_row_start = 0;  // where the last row's lines begin
  int64_t vouched_row = -1;    // the row of the last line before `from`; -1: none
  bool reached = false;        // a kept line ends exactly at `from` (or it is 0)
  content_digest vouched;      // of the bytes before `from`
  content_digest kept;         // of the bytes kept
  bool foreign = false;        // an edge list, but not of this run
  bool garbage = false;        // not an edge list
};

// Reads lines in order until one is not a whole, well-formed edge line.
// That one may be debris of a killed run (a cut last line, or a gap of NUL
// bytes where rows were still to come); anything else is no edge list.
// Lines in the kept prefix must fit this run: pair order, rows of this
// part, j within the list, scores at the cut-off or above.
scanned scan(int fd, const row_range& rows, int32_t cutoff, row_sink& sink, bool figures, int64_t from) {
  const size_t longest = figures ? longest_figured_line : longest_line;
  scanned s;
  s.reached = from == 0;
  std::vector<char> buffer(size_t{4} << 20);
  std::string line, unhashed;  // lines kept, gathered for the digest
  int64_t at = 0;  // file offset of the start of `line`
  auto hash_kept = [&] {
    s.kept.add(unhashed.data(), unhashed.size());
    unhashed.clear();
  };
  auto accept = [&](const edge_line& e) {
    // A square run's pairs have i < j; against a library j is a record,
    // whatever i is.
    if (!rows.library && e.i >= e.j) {
      s.garbage = true;
      return false;
    }
    const bool in_order = !s.any || e.i > s.last.i || (e.i == s.last.i && e.j > s.last.j);
    if (!in_order || e.i < rows.first || e.i >= rows.last || e.j >= (rows.library ? rows.records : rows.n) ||
        e.score < cutoff) {
      s.foreign = true;
      return false;
    }
    if (at < from) {
      s.vouched_row = e.i;
    } else if (!s.any_after) {
      s.first = e;
      s.any_after = true;
    }
    if (!s.any || e.i != s.last.i) s.last_row_start = at;
    if (s.any_after && e.i == s.first.i) s.first_row_end = at + static_cast<int64_t>(line.size()) + 1;
    s.last = e;
    s.any = true;
    ++(e.same ? s.same : s.diff);
    sink.count_kept_line(e.i, e.j);
    return true;
  };
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const char* p = buffer.data();
    const char* const end = p + got;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* stop = lf ? lf : end;
      if (std::memchr(p, '\0', static_cast<size_t>(stop - p))) {  // a gap: debris from here on
        hash_kept();
        return s;
      }
      line.append(p, static_cast<size_t>(stop - p));
      if (line.size() > longest) {
        s.garbage = true;
        return s;
      }
      if (!lf) break;
      edge_line e;
      if (line_parser(line.data(), line.size(), figures).parse(e) != parsed::line) {
        s.garbage = true;
        return s;
      }
      if (!accept(e)) {
        hash_kept();
        return s;
      }
      at += static_cast<int64_t>(line.size()) + 1;
      s.keep = at;
      line += '\n';
      unhashed += line;
      if (at == from) {
        hash_kept();
        s.vouched = s.kept;
        s.reached = true;
      }
      if (unhashed.size() >= (size_t{64} << 10)) hash_kept();
      line.clear();
      p = lf + 1;
    }
  }
  hash_kept();
  // A last line without its line feed must be the start of one.
  edge_line e;
  if (!line.empty() && line_parser(line.data(), line.size(), figures).parse(e) == parsed::bad) s.garbage = true;
  return s;
}

bool read_at(int fd, int64_t from, int64_t to, std::string& text) {
  text.resize(static_cast<size_t>(to - from));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = ::pread(fd, &text[done], text.size() - done, static_cast<off_t>(from) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The edges of row i, freshly scored and selected as a run writes them
// (those that pass the sink's filters, then the best of those with
// --best): those with j <= up_to, and the rest. The filters' drops among
// the rest, which this process scores again, go into `dropped_same` and
// `dropped_diff` when given.
void rescore(const pair_plan& plan, const row_sink& sink, int32_t i, int64_t up_to, std::vector<edge>& head,
             std::vector<edge>& rest, uint64_t* dropped_same = nullptr, uint64_t* dropped_diff = nullptr) {
  row_scratch scratch;
  std::vector<edge> edges;
  score_row(plan, i, scratch, edges);
  std::vector<edge> failed;
  sink.select(i, edges, &failed);
  for (const auto& e : failed)
    if (e.j > up_to && dropped_same) ++(e.same_strand ? *dropped_same : *dropped_diff);
  head.clear();
  rest.clear();
  for (const auto& e : edges) (e.j <= up_to ? head : rest).push_back(e);
}

int refuse(const std::string& path, const std::string& why) {
  say("can't resume " + path + ": " + why + "\n");
  return 1;
}

// Rows after a checkpoint are all scored again when they hold at most this
// many pairs: after a kill that is about a second of the earlier run's work.
// Beyond it (a record that could not be rewritten for a long time, or one of
// format 1) only their first and last rows are, and the few before the first.
constexpr uint64_t pairs_rescored_in_full = uint64_t{1} << 24;

// Whether the lines kept from `s.first` on are the rows this run writes:
// those from the one after the vouched prefix up to the last line's pair.
// Fills `tail_edges` with the last row's edges after that pair.
bool rows_after_match(int fd, const scanned& s, const pair_plan& plan, const row_range& rows, const row_sink& sink,
                      int64_t from, std::vector<edge>& tail_edges, uint64_t& dropped_same, uint64_t& dropped_diff) {
  const int64_t lo = std::max<int64_t>(rows.first, s.vouched_row + 1);
  uint64_t pairs = 0;
  for (int64_t i = lo; i <= s.last.i && pairs <= pairs_rescored_in_full; ++i)
    pairs += rows.row_pairs(static_cast<int32_t>(i));
  std::vector<edge> head;
  std::string fresh, kept;
  bool same = true;
  int64_t compared_from = s.last_row_start;  // the file's text that `fresh` must equal, up to s.keep
  if (pairs <= pairs_rescored_in_full) {
    for (int64_t i = lo; i < s.last.i; ++i) {
      rescore(plan, sink, static_cast<int32_t>(i), INT64_MAX, head, tail_edges);
      sink.format(fresh, static_cast<int32_t>(i), head);
    }
    compared_from = from;
  } else {
    // Rows of this part before the first row present must have no edges:
    // what a later part's file, resumed as an earlier one or as the whole
    // run, would lack. The few rows just before it tell.
    for (int64_t i = s.first.i - 1; same && i >= lo && i >= s.first.i - rows_before_checked; --i) {
      rescore(plan, sink, static_cast<int32_t>(i), INT64_MAX, head, tail_edges);
      same = head.empty();
    }
    if (same && s.first.i != s.last.i) {
      rescore(plan, sink, static_cast<int32_t>(s.first.i), INT64_MAX, head, tail_edges);
      sink.format(fresh, static_cast<int32_t>(s.first.i), head);
      same = read_at(fd, from, s.first_row_end, kept) && kept == fresh;
      fresh.clear();
    }
  }
  // The last row, up to its last pair kept; the rest of it is the tail.
  rescore(plan, sink, static_cast<int32_t>(s.last.i), s.last.j, head, tail_edges, &dropped_same, &dropped_diff);
  sink.format(fresh, static_cast<int32_t>(s.last.i), head);
  return same && read_at(fd, compared_from, s.keep, kept) && kept == fresh;
}

}  // namespace

int resume_output(run_state& run, resumed& r) {
  const std::string& path = run.config.output;
  const std::string& record = run.record;
  const run_identity& id = run.identity;
  const pair_plan& plan = *run.plan;
  const int32_t cutoff = run.config.cutoff;
  row_range& rows = run.rows;
  row_sink& sink = run.sink;
  edge_output& out = run.out;
  std::string error;
  if (codec_for(path) != codec::plain) return refuse(path, "a compressed edge list cannot be resumed");
  // Only a regular file with a record can be read back; a pipe, a device or
  // standard output redirected to a file is written as in any run.
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if ((exists && !S_ISREG(st.st_mode)) || record.empty()) {
    if (out.open(path, error)) return -1;
    say(error + "\n");
    return 1;
  }
  // Nothing to keep: whatever record is left describes nothing, and goes
  // before the file is made.
  if (!exists) {
    if (remove_record(record, error) && out.open(path, error)) return -1;
    say(error + "\n");
    return 1;
  }
  const record_check earlier = check_record(record, id);
  switch (earlier.state) {
    case record_check::missing:
      if (st.st_size != 0) return refuse(path, "it has no run record (" + record + ")");
      break;
    case record_check::damaged:
      return refuse(path, "its run record " + record +
                              (earlier.error.empty() ? " is damaged" : " cannot be read: " + earlier.error));
    case record_check::differs:
      return refuse(path, earlier.difference);
    case record_check::running:
    case record_check::complete:
      r.record_kept = true;
      break;
  }
  // A record with digests vouches for its first bytes (all of them when
  // complete): a file without exactly those is another run's, or was
  // changed since. Format 1 had no digest, and its file is checked by the
  // rows alone.
  const bool vouches = r.record_kept && earlier.format >= 2;
  const int64_t from = vouches ? earlier.vouched.bytes : 0;
  const std::string not_recorded = "its lines are not the ones its run record describes";
  if (vouches && (earlier.vouched.complete ? st.st_size != from : st.st_size < from)) return refuse(path, not_recorded);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    say(cannot_write(path, errno) + "\n");
    return 1;
  }
  const scanned s = scan(fd, rows, cutoff, sink, id.identity, from);
  if (vouches && (!s.reached || s.vouched.hex() != earlier.vouched.digest)) {
    ::close(fd);
    return refuse(path, not_recorded);
  }
  if (s.garbage || s.foreign) {
    ::close(fd);
    return refuse(path, s.garbage ? "it is not an edge list" : "it does not match this run");
  }
  // Just as the run left it when it ended: kept whole, nothing to add.
  r.complete = earlier.state == record_check::complete && earlier.vouched.bytes == st.st_size && s.keep == st.st_size;
  std::vector<edge> tail_edges;  // the last row's tail: selected already
  uint64_t tail_dropped_same = 0, tail_dropped_diff = 0;
  if (s.any_after &&
      (!rows_after_match(fd, s, plan, rows, sink, from, tail_edges, tail_dropped_same, tail_dropped_diff) ||
       (r.complete && !tail_edges.empty()))) {
    ::close(fd);
    return refuse(path, "it does not match this run");
  }
  if (!out.adopt(fd, path, s.keep, error, &s.kept)) {
    say(error + "\n");
    return 1;
  }
  sink.count_kept(s.same, s.diff);
  if (r.complete) rows.first = rows.last;
  if (s.any && !r.complete && !s.any_after) {
    // Every line kept is vouched for, and ends a row: the rows after it
    // are scored from their start.
    rows.first = static_cast<int32_t>(s.last.i) + 1;
  } else if (s.any && !r.complete) {
    rows.first = static_cast<int32_t>(s.last.i) + 1;
    r.tail_pairs = static_cast<uint64_t>((rows.library ? rows.records : rows.n) - 1 - s.last.j);
    std::string tail;
    sink.count_dropped(tail_dropped_same, tail_dropped_diff);
    sink.take(tail, static_cast<int32_t>(s.last.i), tail_edges);
    if (!tail.empty()) out.write(out.add_row(std::move(tail)));
    if (out.failed()) {
      out.finish(error);  // cuts the file back to its last whole line
      say(error + "\n");
      return 1;
    }
  }
  return -1;
}

}  // namespace kestravin
