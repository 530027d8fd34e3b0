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
#include "driver/io/run_record.h"
#include "driver/run/row_sink.h"
#include "driver/run/run_kind.h"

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
// part, j among the row's targets, scores at the cut-off or above.
class file_scan {
 public:
  file_scan(const resume_request& in, row_sink& sink, int64_t from)
      : in_(in), sink_(sink), from_(from), longest_(in.figures ? longest_figured_line : longest_line) {
    s_.reached = from == 0;
  }

  scanned read(int fd) {
    std::vector<char> buffer(size_t{4} << 20);
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (!feed(buffer.data(), buffer.data() + got)) return s_;
    }
    hash_kept();
    // A last line without its line feed must be the start of one.
    edge_line e;
    if (!line_.empty() && line_parser(line_.data(), line_.size(), in_.figures).parse(e) == parsed::bad)
      s_.garbage = true;
    return s_;
  }

 private:
  // The text read next; false when the scan ends in it.
  bool feed(const char* p, const char* const end) {
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* stop = lf ? lf : end;
      if (std::memchr(p, '\0', static_cast<size_t>(stop - p))) {  // a gap: debris from here on
        hash_kept();
        return false;
      }
      line_.append(p, static_cast<size_t>(stop - p));
      if (line_.size() > longest_) {
        s_.garbage = true;
        return false;
      }
      if (!lf) return true;
      if (!take_line()) return false;
      p = lf + 1;
    }
    return true;
  }

  // The whole line in line_; false when it is not kept.
  bool take_line() {
    edge_line e;
    if (line_parser(line_.data(), line_.size(), in_.figures).parse(e) != parsed::line) {
      s_.garbage = true;
      return false;
    }
    if (!accept(e)) {
      hash_kept();
      return false;
    }
    at_ += static_cast<int64_t>(line_.size()) + 1;
    s_.keep = at_;
    line_ += '\n';
    unhashed_ += line_;
    if (at_ == from_) {
      hash_kept();
      s_.vouched = s_.kept;
      s_.reached = true;
    }
    if (unhashed_.size() >= (size_t{64} << 10)) hash_kept();
    line_.clear();
    return true;
  }

  bool accept(const edge_line& e) {
    const row_range& rows = in_.rows;
    // Before the row's first target (a square run's pairs have i < j): no
    // edge list of any run.
    const target_span targets = in_.kind.targets_of(static_cast<int32_t>(e.i));
    if (e.j < targets.first) {
      s_.garbage = true;
      return false;
    }
    const bool in_order = !s_.any || e.i > s_.last.i || (e.i == s_.last.i && e.j > s_.last.j);
    if (!in_order || e.i < rows.first || e.i >= rows.last || e.j >= targets.last || e.score < in_.cutoff) {
      s_.foreign = true;
      return false;
    }
    if (at_ < from_) {
      s_.vouched_row = e.i;
    } else if (!s_.any_after) {
      s_.first = e;
      s_.any_after = true;
    }
    if (!s_.any || e.i != s_.last.i) s_.last_row_start = at_;
    if (s_.any_after && e.i == s_.first.i) s_.first_row_end = at_ + static_cast<int64_t>(line_.size()) + 1;
    s_.last = e;
    s_.any = true;
    ++(e.same ? s_.same : s_.diff);
    sink_.count_kept_line(e.i, e.j);
    return true;
  }

  // The lines kept, gathered, into the digest.
  void hash_kept() {
    s_.kept.add(unhashed_.data(), unhashed_.size());
    unhashed_.clear();
  }

  const resume_request& in_;
  row_sink& sink_;
  const int64_t from_;
  const size_t longest_;
  scanned s_;
  std::string line_, unhashed_;
  int64_t at_ = 0;  // file offset of the start of line_
};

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

int refuse(const std::string& path, const std::string& why, std::string& message) {
  message = "can't resume " + path + ": " + why;
  return 1;
}

// Rows after a checkpoint are all scored again when they hold at most this
// many pairs: after a kill that is about a second of the earlier run's work.
// Beyond it (a record that could not be rewritten for a long time, or one of
// format 1) only their first and last rows are, and the few before the first.
constexpr uint64_t pairs_rescored_in_full = uint64_t{1} << 24;

// The rows of the lines kept after the vouched prefix, checked against the
// rows scored again.
class rows_check {
 public:
  rows_check(int fd, const scanned& s, const resume_request& in, const row_sink& sink, int64_t from)
      : fd_(fd), s_(s), in_(in), sink_(sink), from_(from) {}

  // Whether the lines kept from `s.first` on are the rows this run writes:
  // those from the one after the vouched prefix up to the last line's pair.
  // Fills `kept.tail` with the last row's edges after that pair.
  bool matches(kept_output& kept) {
    const int64_t lo = std::max<int64_t>(in_.rows.first, s_.vouched_row + 1);
    uint64_t pairs = 0;
    for (int64_t i = lo; i <= s_.last.i && pairs <= pairs_rescored_in_full; ++i)
      pairs += in_.kind.targets_of(static_cast<int32_t>(i)).size();
    std::string fresh;
    int64_t compared_from = s_.last_row_start;  // the file's text that `fresh` must equal, up to s.keep
    if (pairs <= pairs_rescored_in_full) {
      for (int64_t i = lo; i < s_.last.i; ++i) append_row(fresh, i, INT64_MAX, kept);
      compared_from = from_;
    } else if (!ends_of_rows_match(lo, kept)) {
      return false;
    }
    // The last row, up to its last pair kept; the rest of it is the tail.
    rescore(in_.plan, sink_, static_cast<int32_t>(s_.last.i), s_.last.j, head_, kept.tail, &kept.tail_dropped_same,
            &kept.tail_dropped_diff);
    sink_.format(fresh, static_cast<int32_t>(s_.last.i), head_);
    std::string text;
    return read_at(fd_, compared_from, s_.keep, text) && text == fresh;
  }

 private:
  void append_row(std::string& fresh, int64_t i, int64_t up_to, kept_output& kept) {
    rescore(in_.plan, sink_, static_cast<int32_t>(i), up_to, head_, kept.tail);
    sink_.format(fresh, static_cast<int32_t>(i), head_);
  }

  // Too many rows to score again: rows of this part before the first row
  // present must have no edges (what a later part's file, resumed as an
  // earlier one or as the whole run, would lack; the few rows just before
  // it tell), and the first row present must be as kept.
  bool ends_of_rows_match(int64_t lo, kept_output& kept) {
    for (int64_t i = s_.first.i - 1; i >= lo && i >= s_.first.i - rows_before_checked; --i) {
      rescore(in_.plan, sink_, static_cast<int32_t>(i), INT64_MAX, head_, kept.tail);
      if (!head_.empty()) return false;
    }
    if (s_.first.i == s_.last.i) return true;
    std::string fresh, text;
    append_row(fresh, s_.first.i, INT64_MAX, kept);
    return read_at(fd_, from_, s_.first_row_end, text) && text == fresh;
  }

  const int fd_;
  const scanned& s_;
  const resume_request& in_;
  const row_sink& sink_;
  const int64_t from_;
  std::vector<edge> head_;
};

// Whether the record lets the file be read back: -1 to go on (with
// `kept.record_kept` set when it is this run's), or the refusal.
int check_earlier(const resume_request& in, const record_check& earlier, int64_t size, kept_output& kept,
                  std::string& message) {
  switch (earlier.state) {
    case record_check::missing:
      if (size != 0) return refuse(in.path, "it has no run record (" + in.record + ")", message);
      return -1;
    case record_check::damaged:
      return refuse(in.path,
                    "its run record " + in.record +
                        (earlier.error.empty() ? " is damaged" : " cannot be read: " + earlier.error),
                    message);
    case record_check::differs:
      return refuse(in.path, earlier.difference, message);
    case record_check::running:
    case record_check::complete:
      kept.record_kept = true;
      return -1;
  }
  return -1;
}

// The lines the scan kept, checked against the record and the rows scored
// again, into `kept`; -1, or the refusal.
int keep_lines(const resume_request& in, row_sink& sink, const record_check& earlier, int64_t size, kept_output& kept,
               std::string& message) {
  // A record with digests vouches for its first bytes (all of them when
  // complete): a file without exactly those is another run's, or was
  // changed since. Format 1 had no digest, and its file is checked by the
  // rows alone.
  const bool vouches = kept.record_kept && earlier.format >= 2;
  const int64_t from = vouches ? earlier.vouched.bytes : 0;
  const std::string not_recorded = "its lines are not the ones its run record describes";
  if (vouches && (earlier.vouched.complete ? size != from : size < from)) return refuse(in.path, not_recorded, message);
  kept.fd = owned_fd(::open(in.path.c_str(), O_RDWR | O_CLOEXEC));
  if (!kept.fd) {
    message = cannot_write(in.path, errno);
    return 1;
  }
  const scanned s = file_scan(in, sink, from).read(kept.fd.get());
  if (vouches && (!s.reached || s.vouched.hex() != earlier.vouched.digest)) return refuse(in.path, not_recorded, message);
  if (s.garbage || s.foreign)
    return refuse(in.path, s.garbage ? "it is not an edge list" : "it does not match this run", message);
  // Just as the run left it when it ended: kept whole, nothing to add.
  kept.complete = earlier.state == record_check::complete && earlier.vouched.bytes == size && s.keep == size;
  if (s.any_after && (!rows_check(kept.fd.get(), s, in, sink, from).matches(kept) || (kept.complete && !kept.tail.empty())))
    return refuse(in.path, "it does not match this run", message);
  kept.how = kept_output::start::kept;
  kept.bytes = s.keep;
  kept.digest = s.kept;
  kept.same = s.same;
  kept.diff = s.diff;
  kept.first_row = kept.complete ? in.rows.last : s.any ? static_cast<int32_t>(s.last.i) + 1 : in.rows.first;
  if (s.any) kept.last_kept = static_cast<int32_t>(s.last.i);
  // The lines kept after the vouched prefix end inside a row: its rest is
  // appended (when all are vouched for, they end a row).
  if (s.any && !kept.complete && s.any_after) {
    kept.tail_row = static_cast<int32_t>(s.last.i);
    kept.tail_pairs = static_cast<uint64_t>(in.kind.targets_of(kept.tail_row).last - 1 - s.last.j);
  }
  return -1;
}

}  // namespace

int resume_output(const resume_request& in, row_sink& sink, kept_output& kept, std::string& message) {
  kept.first_row = in.rows.first;
  if (codec_for(in.path) != codec::plain)
    return refuse(in.path, "a compressed edge list cannot be resumed", message);
  // Only a regular file with a record can be read back; a pipe, a device or
  // standard output redirected to a file is written as in any run.
  struct stat st;
  const bool exists = ::stat(in.path.c_str(), &st) == 0;
  if ((exists && !S_ISREG(st.st_mode)) || in.record.empty()) {
    kept.how = kept_output::start::fresh;
    return -1;
  }
  // Nothing to keep: whatever record is left describes nothing, and goes
  // before the file is made.
  if (!exists) {
    kept.how = kept_output::start::no_file;
    return -1;
  }
  const record_check earlier = check_record(in.record, in.identity);
  if (const int status = check_earlier(in, earlier, st.st_size, kept, message); status >= 0) return status;
  return keep_lines(in, sink, earlier, st.st_size, kept, message);
}

std::string resumed_text(const kept_output& kept, int32_t part_first) {
  if (kept.how != kept_output::start::kept || kept.complete || kept.last_kept < 0) return "";
  return "resumed: kept " + std::to_string(kept.same + kept.diff) + " lines (rows " + std::to_string(part_first) +
         "\u2013" + std::to_string(kept.last_kept) + "), scoring from row " + std::to_string(kept.first_row);
}

}  // namespace kestravin
