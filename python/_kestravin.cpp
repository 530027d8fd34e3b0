// The Python module's native half: the list read, a run of the command
// line's own run object, and its edges gathered into arrays, with no text
// on the way. Everything the module asks of the library goes through this
// one file, so that it can be pointed at another entrance into the library
// without touching the Python side.
//
// Library calls: read_option and check (the options' values read and
// checked by the command line's rules, with its messages), load_list / load_library (the forms that hand
// the message back), encode and complement (sequences given as strings),
// plain_score (score()); the run (run.h) without an edge list
// (run_config::edge_list), its edges sent to an edge_receiver, its
// open / score / finish, stop, pairs_done / pairs; family_forest::join /
// numbers, lay_out and reverse_complement_bytes (the families laid out as
// --representatives and --family-fasta write them), version_number.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compare/codes.h"
#include "compare/dispatch/request.h"
#include "compare/edge.h"
#include "compare/figures/figures.h"
#include "compare/plain.h"
#include "compare/scheme.h"
#include "driver/cli/options.h"
#include "driver/io/edge_format.h"
#include "driver/io/families.h"
#include "driver/io/family_members.h"
#include "driver/io/messages.h"
#include "driver/io/tir_list.h"
#include "driver/run/progress.h"
#include "driver/run/row_sink.h"
#include "driver/run/run.h"

namespace py = pybind11;

namespace kestravin {
namespace {

// One record of the arrays edges() returns. strand is '+' for SameStrand
// and '-' for DiffStrand.
struct plain_edge {
  int32_t i, j, score;
  char strand[1];
};
// With identity=True: the seven figures the edge list writes after the
// strand, the fractions as doubles (the text rounds them to four digits).
struct figured_edge {
  int32_t i, j, score;
  char strand[1];
  int64_t columns;
  int32_t matches, transitions, others;
  int64_t gaps;
  double identity, coverage;
};

// A growing array of records whose memory goes to numpy as it is: realloc
// moves large blocks by remapping their pages, so the edges are never
// held twice.
class record_buffer {
 public:
  explicit record_buffer(size_t record) : record_(record) {}
  ~record_buffer() { std::free(data_); }
  record_buffer(const record_buffer&) = delete;
  record_buffer& operator=(const record_buffer&) = delete;
  // Room for `count` more records at the end, to be filled in place.
  char* grow(size_t count) {
    if (size_ + count > capacity_) {
      size_t want = std::max<size_t>({1024, 2 * capacity_, size_ + count});
      void* grown = std::realloc(data_, want * record_);
      if (!grown) throw std::bad_alloc();
      data_ = static_cast<char*>(grown);
      capacity_ = want;
    }
    char* room = data_ + size_ * record_;
    size_ += count;
    return room;
  }
  void append(const char* bytes, size_t count) { std::memcpy(grow(count), bytes, count * record_); }
  size_t size() const { return size_; }
  // The records, trimmed to size; the caller frees them.
  char* release() {
    char* out = data_;
    if (size_ && size_ < capacity_)
      if (void* trimmed = std::realloc(data_, size_ * record_)) out = static_cast<char*>(trimmed);
    data_ = nullptr;
    size_ = capacity_ = 0;
    return out;
  }

 private:
  size_t record_;
  char* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

std::string without_newline(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A list from Python: a path (read by the CLI's rules) or sequences. A
// file that cannot be opened or read raises the system's error, OSError's
// subclass for its errno (FileNotFoundError, PermissionError, ...), with
// errno and filename set; a stream that cannot be decoded OSError with the
// command line's message, which names the file (a filename set would make
// Python's text of the error "[Errno None] None: PATH"). Bytes that are not bases warn
// with the command line's note, or with `strict` raise ValueError.
void load_from(const py::object& source, bool library, tir_list& list, bool strict, bool as_read = false) {
  if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
    const py::object name = py::module_::import("os").attr("fsdecode")(source);
    const std::string path = py::str(name);
    std::string message;
    int status, error;
    {
      py::gil_scoped_release unlocked;
      status = library ? load_library(path, list, &message, strict) : load_list(path, list, &message, strict, as_read);
      error = errno;
    }
    if (status >= 0 && error != 0) {
      PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
      throw py::error_already_set();
    }
    if (status >= 0 && message.find("which is not a base (--strict)") != std::string::npos)
      throw py::value_error(without_newline(message));
    if (status >= 0) {
      PyErr_SetString(PyExc_OSError, without_newline(message).c_str());
      throw py::error_already_set();
    }
    if (!message.empty() && PyErr_WarnEx(PyExc_UserWarning, without_newline(message).c_str(), 2) != 0)
      throw py::error_already_set();
    return;
  }
  list = tir_list();
  list.offsets.assign(1, 0);
  odd_byte_census census;
  for (const py::handle item : source) {
    std::string bytes;
    if (py::isinstance<py::bytes>(item))
      bytes = item.cast<std::string>();
    else if (py::isinstance<py::str>(item))
      bytes = item.cast<std::string>();  // UTF-8, as the bytes of a file would be
    else
      throw py::type_error("sequences must be str or bytes, not " + std::string(py::str(item.get_type().attr("__name__"))));
    census.whole_line(bytes.data(), bytes.size(), list.size() + 1, list.size());
    const std::vector<uint8_t> codes = encode(bytes.data(), bytes.size());
    list.codes.insert(list.codes.end(), codes.begin(), codes.end());
    list.offsets.push_back(static_cast<int64_t>(list.codes.size()));
    if (list.offsets.size() > static_cast<size_t>(INT32_MAX)) throw py::value_error("too many sequences");
  }
  // Sequences given in memory, told as the lines of a one-per-line list:
  // sequence k is line k + 1, every byte of it counted.
  const char* const given = library ? "the library given" : "the sequences given";
  if (census.found.lines > 0 && strict) throw py::value_error(odd_bytes_refusal(given, census.found));
  if (census.found.lines > 0) {
    const std::string note = without_newline(odd_bytes_note(given, census.found, library ? "record" : "node"));
    if (PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 2) != 0) throw py::error_already_set();
  }
}

std::string decoded(const tir_list& list, int32_t k) {
  static const char letters[] = "ACGTN";
  std::string s;
  s.reserve(static_cast<size_t>(list.offsets[k + 1] - list.offsets[k]));
  for (int64_t at = list.offsets[k]; at < list.offsets[k + 1]; ++at) s.push_back(letters[std::min<uint8_t>(list.codes[at], no_code)]);
  return s;
}

// read(path): (names, sequences). A one-per-line list has no names (None).
// With `as_read`, the sequences are the bytes as read (undecodable ones as
// surrogates), as --representatives and --family-fasta write them.
py::tuple read_list(const py::object& path, bool strict, bool as_read) {
  tir_list list;
  load_from(path, false, list, strict, as_read);
  py::list seqs;
  for (int32_t k = 0; k < list.size(); ++k) {
    if (!as_read) {
      seqs.append(py::str(decoded(list, k)));
      continue;
    }
    const size_t from = static_cast<size_t>(list.offsets[static_cast<size_t>(k)]);
    const size_t to = static_cast<size_t>(list.offsets[static_cast<size_t>(k) + 1]);
    seqs.append(py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(list.bytes.data() + from, static_cast<Py_ssize_t>(to - from), "surrogateescape")));
  }
  if (!list.named()) return py::make_tuple(py::none(), seqs);
  py::list names;
  for (int32_t k = 0; k < list.size(); ++k) {
    const size_t from = static_cast<size_t>(list.name_offsets[k]);
    const size_t to = static_cast<size_t>(list.name_offsets[k + 1]);
    names.append(py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(list.names.data() + from, static_cast<Py_ssize_t>(to - from), "surrogateescape")));
  }
  return py::make_tuple(names, seqs);
}

py::tuple score_pair(const std::string& a, const std::string& b) {
  const std::vector<uint8_t> x = encode(a.data(), a.size());
  std::vector<uint8_t> y = encode(b.data(), b.size());
  const int64_t same = plain_score(x.data(), static_cast<int64_t>(x.size()), y.data(), static_cast<int64_t>(y.size()));
  std::reverse(y.begin(), y.end());
  for (auto& c : y) c = complement(c);
  const int64_t diff = plain_score(x.data(), static_cast<int64_t>(x.size()), y.data(), static_cast<int64_t>(y.size()));
  return py::make_tuple(same, diff);
}

// The run's receiver: each row's edges made records and appended to the
// array in row order. The workers hand rows over in any order, but the
// scheduler lets none run more than a window of rows ahead of the earliest
// not yet handed over, so the few that come early wait here.
template <typename Record>
class array_receiver final : public edge_receiver {
 public:
  // At most `limit` edges: one more stops the run.
  array_receiver(int32_t first, run& r, uint64_t limit) : next_(first), run_(r), limit_(limit), out_(sizeof(Record)) {}

  void row(int32_t i, const std::vector<edge>& edges, const alignment_figures* figures) override {
    // Running out of memory for the array stops the run and becomes
    // Python's MemoryError, where the command line would end the process.
    try {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failed_ || over_) return;
      // Counted as rows arrive, early ones included, so that the run stops
      // as soon as the count passes the limit, whatever the order.
      count_ += edges.size();
      if (count_ > limit_) {
        over_ = true;
        run_.stop();
        return;
      }
      if (i != next_) {
        std::vector<Record>& waiting = early_[i];
        waiting.resize(edges.size());
        fill(waiting.data(), i, edges, figures);
        return;
      }
      // The row the array waits for goes straight into it.
      fill(reinterpret_cast<Record*>(out_.grow(edges.size())), i, edges, figures);
      for (++next_; !early_.empty() && early_.begin()->first == next_; ++next_) {
        const std::vector<Record>& waited = early_.begin()->second;
        out_.append(reinterpret_cast<const char*>(waited.data()), waited.size());
        early_.erase(early_.begin());
      }
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
      run_.stop();
    }
  }
  bool failed() const { return failed_; }
  // The count passed the limit; how far it had got.
  bool over() const { return over_; }
  uint64_t count() const { return count_; }
  record_buffer& records() { return out_; }

 private:
  static void fill(Record* records, int32_t i, const std::vector<edge>& edges, const alignment_figures* figures) {
    for (size_t k = 0; k < edges.size(); ++k) {
      Record r{};
      r.i = i;
      r.j = edges[k].j;
      r.score = edges[k].score;
      r.strand[0] = edges[k].same_strand ? '+' : '-';
      if constexpr (std::is_same<Record, figured_edge>::value) {
        const alignment_figures& f = figures[k];  // given: the run computes them with --identity
        r.columns = f.columns();
        r.matches = f.matches;
        r.transitions = static_cast<int32_t>(f.transitions());
        r.others = static_cast<int32_t>(f.others());
        r.gaps = f.gaps;
        r.identity = r.columns ? static_cast<double>(f.matches) / static_cast<double>(r.columns) : 0.0;
        const int64_t of = f.coverage_of();  // the longer line, or with ends="free" the shorter
        r.coverage = of ? static_cast<double>(f.aligned()) / static_cast<double>(of) : 0.0;
      } else {
        static_cast<void>(figures);
      }
      std::memcpy(&records[k], &r, sizeof(Record));  // the array's memory is raw bytes from realloc
    }
  }

  int32_t next_;  // the row the array waits for
  run& run_;
  const uint64_t limit_;
  uint64_t count_ = 0;
  bool over_ = false;
  std::mutex mutex_;
  std::map<int32_t, std::vector<Record>> early_;
  bool failed_ = false;
  record_buffer out_;
};

// How often the calling thread looks for a signal and reports progress.
constexpr auto poll_interval = std::chrono::milliseconds(50);

// The run scored on a thread of its own while this one, which holds the
// GIL between its looks, watches for a signal (a signal handler runs in
// Python, on the main thread) and calls `progress`. A signal or an
// exception from `progress` stops the run; either way its thread is joined
// before this returns.
//
// What the run says comes to Python: a note (a filter no pair can pass) as
// a UserWarning, why a step could not go on as the exception's message.
template <typename Record>
py::array run_to_array(run& r, const py::object& progress, uint64_t max_edges) {
  array_receiver<Record> receiver(0, r, max_edges);
  r.send_edges_to(&receiver);
  std::string said;  // only one thread runs a step at a time
  r.say_to([&said](const std::string& text) { said += text; });
  int status = -1;
  {
    py::gil_scoped_release unlocked;
    status = r.open();
  }
  if (status >= 0) throw std::runtime_error(without_newline(said));
  for (size_t from = 0; from < said.size();) {
    const size_t end = std::min(said.find('\n', from), said.size());
    const std::string note = said.substr(from, end - from);
    if (PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 1) != 0) throw py::error_already_set();
    from = end + 1;
  }
  said.clear();
  const uint64_t total = r.pairs();
  std::mutex mutex;
  std::condition_variable ended;
  bool over = false;
  std::exception_ptr failure;
  bool interrupted = false;
  std::exception_ptr callback_failure;
  {
    py::gil_scoped_release unlocked;
    std::thread scoring([&] {
      try {
        status = r.score();
        if (status < 0) status = r.finish(std::chrono::steady_clock::now());
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      over = true;
      ended.notify_all();
    });
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (ended.wait_for(lock, poll_interval, [&] { return over; })) break;
      }
      py::gil_scoped_acquire locked;
      if (PyErr_CheckSignals() != 0) {
        interrupted = true;
        break;
      }
      if (!progress.is_none()) {
        try {
          progress(r.pairs_done(), total);
        } catch (py::error_already_set&) {
          callback_failure = std::current_exception();  // the callback's exception is the run's
          break;
        }
      }
    }
    r.stop();  // at once when the run is over already
    scoring.join();
  }
  if (interrupted) throw py::error_already_set();
  if (callback_failure) std::rethrow_exception(callback_failure);
  if (failure) std::rethrow_exception(failure);
  if (receiver.failed()) throw std::bad_alloc();
  if (receiver.over()) {
    const std::string text = "more edges than max_edges=" + std::to_string(max_edges) + ": " +
                             std::to_string(receiver.count()) +
                             " found when the run was stopped (raise the cut-off, or max_edges)";
    PyErr_SetString(PyExc_MemoryError, text.c_str());
    throw py::error_already_set();
  }
  if (status >= 0) throw std::runtime_error(without_newline(said));
  if (!progress.is_none()) progress(r.pairs_done(), total);
  const size_t n = receiver.records().size();
  if (n == 0) return py::array_t<Record>(0);
  char* data = receiver.records().release();
  py::capsule owner(data, [](void* p) { std::free(p); });
  return py::array_t<Record>({static_cast<py::ssize_t>(n)}, {static_cast<py::ssize_t>(sizeof(Record))},
                             reinterpret_cast<Record*>(data), owner);
}

// A value the command line takes as text and Python as a number or as that
// text (0.8 or "0.8"), for the command line's reading of it.
std::string option_text(const py::object& value) {
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  return py::str(value);
}

// The cut-off: an int (or anything that is one, such as numpy's integers)
// within the 32 bits the command line reads it into.
int32_t cutoff_argument(const py::object& value) {
  if (!PyIndex_Check(value.ptr()))
    throw py::type_error("cutoff must be an int, not " + std::string(py::str(value.get_type().attr("__name__"))));
  const py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow || n < INT32_MIN || n > INT32_MAX)
    throw py::value_error("cutoff " + std::string(py::str(number)) +
                          " is outside the 32-bit range of a cut-off (-2147483648 to 2147483647)");
  return static_cast<int32_t>(n);
}

// What the configuration calls a list given from Python: its path, or for
// sequences in memory a name no file system check will see (the run reads
// no file of it and, without an edge list, writes none).
std::string source_name(const py::object& source) {
  if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__"))
    return py::str(py::module_::import("os").attr("fsdecode")(source));
  return "<sequences>";
}

py::array edges(const py::object& source, const py::object& cutoff, int32_t threads, const py::object& against,
                const py::object& best, bool identity, const py::object& min_identity, const py::object& min_coverage,
                const py::object& min_aligned, const py::object& strand, const py::object& ends,
                const py::object& progress,
                const py::object& max_edges, bool strict) {
  uint64_t limit = UINT64_MAX;
  if (!max_edges.is_none()) {
    if (!py::isinstance<py::int_>(max_edges) || py::isinstance<py::bool_>(max_edges))
      throw py::type_error("max_edges must be an int or None, not " +
                           std::string(py::str(max_edges.get_type().attr("__name__"))));
    if (max_edges < py::int_(0)) throw py::value_error("max_edges must be 0 or more, not " + std::string(py::str(max_edges)));
    limit = max_edges.cast<uint64_t>();
  }
  // The arguments as a configuration, held to the command line's one check
  // with its messages. The values the command line takes as text are read
  // as it reads them; the edges come through the receiver alone: no edge
  // list is written, no line formatted.
  run_config config;
  config.input = source_name(source);
  config.cutoff = cutoff_argument(cutoff);
  config.threads = threads;
  config.quiet = true;
  config.identity = identity;
  config.strict = strict;
  config.edge_list = false;
  const bool library = !against.is_none();
  if (library) config.against = source_name(against);
  const std::pair<const char*, const py::object*> as_text[] = {
      {"--best", &best},
      {"--min-identity", &min_identity},
      {"--min-coverage", &min_coverage},
      {"--min-aligned", &min_aligned},
      {"--strand", &strand},
      {"--ends", &ends}};
  for (const auto& [name, value] : as_text)
    if (!value->is_none())
      if (const std::string refused = read_option(name, option_text(*value), config); !refused.empty())
        throw py::value_error(refused);
  if (const std::string refused = check(config); !refused.empty()) throw py::value_error(refused);
  // What the environment asks of the kernels, read once for this run; a
  // forced kernel this CPU cannot run leaves the best it can, as ever.
  config.kernels = kernel_request_from_environment();

  run_inputs inputs;
  load_from(source, false, inputs.list, strict);
  if (library) load_from(against, true, inputs.library.emplace(), strict);
  run r(config, std::move(inputs), {}, false);
  return identity ? run_to_array<figured_edge>(r, progress, limit) : run_to_array<plain_edge>(r, progress, limit);
}

// The edge list's bytes of records [start, stop) of an array edges()
// returned, or of any selection of one: the lines the command line writes,
// by its own formatting (format_row). With the figures, the fractions are
// put from the counts, rounded as the edge list rounds them; the length
// that coverage divides by (the longer line's, or with ends="free" the
// shorter's) is not a field, and is recovered from it
// (aligned / coverage, exact to far less than 0.5 for any length below
// 2^31, so rounding gives it back).
template <typename Record>
py::bytes edge_text(py::array_t<Record, py::array::c_style> records, py::ssize_t start, py::ssize_t stop) {
  if (start < 0 || stop > records.size() || start > stop) throw py::value_error("records out of range");
  const Record* r = records.data();
  std::string out;
  std::vector<edge> row;
  std::vector<alignment_figures> figures;
  auto flush = [&](int32_t i) {
    if constexpr (std::is_same<Record, figured_edge>::value)
      format_row(out, i, row, figures.data());
    else
      format_row(out, i, row);
    row.clear();
    figures.clear();
  };
  for (py::ssize_t k = start; k < stop; ++k) {
    if (k > start && r[k].i != r[k - 1].i) flush(r[k - 1].i);
    row.push_back({r[k].j, r[k].score, r[k].strand[0] == '+'});
    if constexpr (std::is_same<Record, figured_edge>::value) {
      const figured_edge& e = r[k];
      const int64_t aligned = e.columns - e.gaps;
      const int64_t longer = aligned > 0 && e.coverage > 0 ? std::llround(static_cast<double>(aligned) / e.coverage) : e.gaps;
      alignment_figures f;
      f.score = e.score;
      f.matches = e.matches;
      f.gaps = static_cast<int32_t>(e.gaps);
      f.m = static_cast<int32_t>(longer);
      f.n = static_cast<int32_t>(2 * aligned + e.gaps - longer);
      auto adds_up = [&] {
        return aligned >= 0 && e.gaps >= 0 && f.n >= 0 && f.columns() == e.columns && f.transitions() == e.transitions &&
               f.others() == e.others;
      };
      if (!adds_up() || f.n > f.m) {
        // An overlap's (ends="free"): its coverage is of the shorter line,
        // which the same division gives back, and its end bases are no
        // columns. Lengths of S and S + gaps leave 2 (S - aligned) >= 0 of
        // them; the text needs only the counts and S.
        f.overlap = true;
        f.m = static_cast<int32_t>(longer);
        f.n = static_cast<int32_t>(longer + e.gaps);
        f.end_bases = static_cast<int32_t>(2 * (longer - aligned));
        if (!adds_up() || f.end_bases < 0)
          throw py::value_error("record " + std::to_string(k) + "'s figures do not add up to an alignment");
      }
      figures.push_back(f);
    }
  }
  if (!row.empty()) flush(r[stop - 1].i);
  return py::bytes(out);
}

py::array_t<int32_t> families(py::array_t<int64_t, py::array::c_style | py::array::forcecast> i,
                              py::array_t<int64_t, py::array::c_style | py::array::forcecast> j, int64_t n) {
  if (n < 0 || n > INT32_MAX) throw py::value_error("n must be from 0 to 2^31 - 1");
  if (i.size() != j.size()) throw py::value_error("i and j differ in length");
  const int64_t* a = i.data();
  const int64_t* b = j.data();
  for (py::ssize_t k = 0; k < i.size(); ++k)
    if (a[k] < 0 || a[k] >= n || b[k] < 0 || b[k] >= n)
      throw py::value_error("edge " + std::to_string(k) + " names a node outside 0.." + std::to_string(n - 1));
  std::vector<int32_t> numbers;
  {
    py::gil_scoped_release unlocked;
    family_forest forest(static_cast<int32_t>(n));
    for (py::ssize_t k = 0; k < i.size(); ++k) forest.join(static_cast<int32_t>(a[k]), static_cast<int32_t>(b[k]));
    numbers = forest.numbers();
  }
  py::array_t<int32_t> out(static_cast<py::ssize_t>(numbers.size()));
  std::copy(numbers.begin(), numbers.end(), out.mutable_data());
  return out;
}

// The families of edges (i, j, score, strand) among the sequences `seqs`
// laid out as --representatives (`members` false) or --family-fasta writes
// them, families of fewer than `min_size` members left out: the records
// (family, node, size) or (family, node, strand), and the sequences, as
// given or reverse-complemented, each of the type it was given as.
py::tuple layout(py::array_t<int64_t, py::array::c_style | py::array::forcecast> i,
                 py::array_t<int64_t, py::array::c_style | py::array::forcecast> j,
                 py::array_t<int64_t, py::array::c_style | py::array::forcecast> score,
                 py::array_t<uint8_t, py::array::c_style | py::array::forcecast> strand, const py::sequence& seqs,
                 int64_t min_size, bool members) {
  const py::ssize_t count = i.size();
  if (j.size() != count || score.size() != count || strand.size() != count)
    throw py::value_error("the edges' fields differ in length");
  const int64_t n = static_cast<int64_t>(py::len(seqs));
  if (n > INT32_MAX) throw py::value_error("too many sequences");
  std::vector<std::string> bytes;
  std::vector<bool> text;
  std::vector<int64_t> offsets(1, 0);
  for (const py::handle item : seqs) {
    if (py::isinstance<py::bytes>(item))
      text.push_back(false);
    else if (py::isinstance<py::str>(item))
      text.push_back(true);
    else
      throw py::type_error("sequences must be str or bytes, not " + std::string(py::str(item.get_type().attr("__name__"))));
    bytes.push_back(item.cast<std::string>());
    offsets.push_back(offsets.back() + static_cast<int64_t>(bytes.back().size()));
  }
  std::vector<kept_edge> edges(static_cast<size_t>(count));
  const int64_t *a = i.data(), *b = j.data(), *s = score.data();
  const uint8_t* d = strand.data();
  for (py::ssize_t k = 0; k < count; ++k) {
    if (a[k] < 0 || a[k] >= n || b[k] < 0 || b[k] >= n)
      throw py::value_error("edge " + std::to_string(k) + " names a node outside 0.." + std::to_string(n - 1));
    if (d[k] != '+' && d[k] != '-') throw py::value_error("edge " + std::to_string(k) + "'s strand is neither + nor -");
    if (s[k] < INT32_MIN || s[k] > INT32_MAX) throw py::value_error("edge " + std::to_string(k) + "'s score is beyond 32 bits");
    edges[static_cast<size_t>(k)] = {static_cast<int32_t>(a[k]), static_cast<uint32_t>(b[k]) | (d[k] == '-' ? 0x80000000u : 0u),
                                     static_cast<int32_t>(s[k])};
  }
  family_layout l;
  {
    py::gil_scoped_release unlocked;
    l = lay_out(static_cast<int32_t>(n), offsets, edges);
  }
  int64_t families = 0, kept = 0;
  while (families < static_cast<int64_t>(l.size.size()) && l.size[static_cast<size_t>(families)] >= min_size)
    kept += l.size[static_cast<size_t>(families++)];
  const auto as_given = [&](int32_t k, const std::string& value) -> py::object {
    if (!text[static_cast<size_t>(k)]) return py::bytes(value);
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()), "surrogateescape"));
  };
  py::list strings;
  if (!members) {
    py::array_t<int32_t> out({static_cast<py::ssize_t>(families), py::ssize_t{3}});
    auto o = out.mutable_unchecked<2>();
    for (int64_t f = 0; f < families; ++f) {
      const int32_t r = l.representative[static_cast<size_t>(f)];
      o(f, 0) = static_cast<int32_t>(f);
      o(f, 1) = r;
      o(f, 2) = l.size[static_cast<size_t>(f)];
      strings.append(seqs[static_cast<size_t>(r)]);
    }
    return py::make_tuple(out, strings);
  }
  py::array_t<int32_t> out({static_cast<py::ssize_t>(kept), py::ssize_t{3}});
  auto o = out.mutable_unchecked<2>();
  std::string turned;
  for (int64_t at = 0; at < kept; ++at) {
    const int32_t k = l.members[static_cast<size_t>(at)];
    const bool flip = l.flipped[static_cast<size_t>(k)] != 0;
    o(at, 0) = l.family[static_cast<size_t>(k)];
    o(at, 1) = k;
    o(at, 2) = flip ? -1 : 1;
    if (flip) {
      const std::string& given = bytes[static_cast<size_t>(k)];
      reverse_complement_bytes(given.data(), given.size(), turned);
      strings.append(as_given(k, turned));
    } else {
      strings.append(seqs[static_cast<size_t>(k)]);
    }
  }
  return py::make_tuple(out, strings);
}

}  // namespace
}  // namespace kestravin

PYBIND11_MODULE(_kestravin, m) {
  using namespace kestravin;
  PYBIND11_NUMPY_DTYPE(plain_edge, i, j, score, strand);
  PYBIND11_NUMPY_DTYPE(figured_edge, i, j, score, strand, columns, matches, transitions, others, gaps, identity,
                       coverage);
  m.attr("__version__") = version_number();
  m.def("read", &read_list, py::arg("path"), py::arg("strict"), py::arg("as_read"));
  m.def("score", &score_pair, py::arg("a"), py::arg("b"));
  m.def("edges", &edges, py::arg("source"), py::arg("cutoff"), py::arg("threads"), py::arg("against"),
        py::arg("best"), py::arg("identity"), py::arg("min_identity"), py::arg("min_coverage"),
        py::arg("min_aligned"), py::arg("strand"), py::arg("ends"), py::arg("progress"), py::arg("max_edges"),
        py::arg("strict"));
  m.def("edge_text", &edge_text<plain_edge>, py::arg("records"), py::arg("start"), py::arg("stop"));
  m.def("edge_text", &edge_text<figured_edge>, py::arg("records"), py::arg("start"), py::arg("stop"));
  m.def("progress_text", [](uint64_t done, uint64_t total, double seconds) { return progress_text(done, total, seconds); },
        py::arg("done"), py::arg("total"), py::arg("seconds"));
  m.def("families", &families, py::arg("i"), py::arg("j"), py::arg("n"));
  m.def("layout", &layout, py::arg("i"), py::arg("j"), py::arg("score"), py::arg("strand"), py::arg("seqs"),
        py::arg("min_size"), py::arg("members"));
  m.attr("plain_dtype") = py::dtype::of<plain_edge>();
  m.attr("figured_dtype") = py::dtype::of<figured_edge>();
}
