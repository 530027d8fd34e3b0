// The Python module's native half: the list read, the engine run and its
// edges gathered into arrays, with no text on the way. Everything the
// module asks of the library goes through this one file, so that it can be
// pointed at another entrance into the library without touching the
// Python side.
//
// Library calls: parse_options (the options' checks and messages, with
// syntax_lines cut off them), load_list / load_library (the forms that hand
// the message back), encode and complement (sequences given as strings),
// plain_score (score()), usable_cpus, part_rows / cross_part_rows (the
// rows and their pair counts), choose_kernels / choose_cross_kernels,
// make_plan / make_cross_plan (freed through plan.h's pair_plan, as the
// tests free theirs), score_row, row_sink::against / figure_edges / select
// (the filters, then --best, exactly as a run chooses a row's edges),
// row_figures (the figures of the edges kept), family_forest::join /
// numbers, version_number.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compare/calibrate.h"
#include "compare/codes.h"
#include "compare/engine/engine.h"
#include "compare/engine/plan.h"  // pair_plan complete, to free a plan as the tests do
#include "compare/figures.h"
#include "compare/plain.h"
#include "compare/scheme.h"
#include "driver/cli/options.h"
#include "driver/io/families.h"
#include "driver/io/messages.h"
#include "driver/io/tir_list.h"
#include "driver/run/cpus.h"
#include "driver/run/parts.h"
#include "driver/run/row_sink.h"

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
  void append(const char* bytes, size_t count) {
    if (size_ + count > capacity_) {
      size_t want = std::max<size_t>({1024, 2 * capacity_, size_ + count});
      void* grown = std::realloc(data_, want * record_);
      if (!grown) throw std::bad_alloc();
      data_ = static_cast<char*>(grown);
      capacity_ = want;
    }
    std::memcpy(data_ + size_ * record_, bytes, count * record_);
    size_ += count;
  }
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

// The CLI's message for a bad option, without the usage lines that follow
// it (they describe the command line, which a Python caller did not write).
std::string option_problem(const std::string& message) {
  std::string text = message;
  const size_t usage = text.find(syntax_lines);
  if (usage != std::string::npos) text.erase(usage);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.empty() ? message : text;
}

std::string without_newline(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A list from Python: a path (read by the CLI's rules) or sequences.
void load_from(const py::object& source, bool library, tir_list& list) {
  if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
    const std::string path = py::str(py::module_::import("os").attr("fsdecode")(source));
    std::string message;
    int status;
    {
      py::gil_scoped_release unlocked;
      status = library ? load_library(path, list, message) : load_list(path, list, message);
    }
    if (status >= 0) {
      PyErr_SetString(PyExc_OSError, without_newline(message).c_str());
      throw py::error_already_set();
    }
    return;
  }
  list = tir_list();
  list.offsets.assign(1, 0);
  for (const py::handle item : source) {
    std::string bytes;
    if (py::isinstance<py::bytes>(item))
      bytes = item.cast<std::string>();
    else if (py::isinstance<py::str>(item))
      bytes = item.cast<std::string>();  // UTF-8, as the bytes of a file would be
    else
      throw py::type_error("sequences must be str or bytes, not " + std::string(py::str(item.get_type().attr("__name__"))));
    const std::vector<uint8_t> codes = encode(bytes.data(), bytes.size());
    list.codes.insert(list.codes.end(), codes.begin(), codes.end());
    list.offsets.push_back(static_cast<int64_t>(list.codes.size()));
    if (list.offsets.size() > static_cast<size_t>(INT32_MAX)) throw py::value_error("too many sequences");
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
py::tuple read_list(const py::object& path) {
  tir_list list;
  load_from(path, false, list);
  py::list seqs;
  for (int32_t k = 0; k < list.size(); ++k) seqs.append(py::str(decoded(list, k)));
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

// The run's shared state: rows are handed out in order, and each row's
// records wait in its slot until every earlier row's are in the array.
// Workers run at most `window` rows ahead of that.
struct edge_run {
  const pair_plan* plan;
  const row_sink* sink;
  const tir_list* list;
  const tir_list* targets;
  bool identity;
  int32_t first, last, window;
  row_range rows;
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> pairs_done{0};
  std::atomic<int32_t> running{0};
  std::mutex mutex;
  std::condition_variable space, finished;
  int32_t emitted = 0;
  std::vector<std::string> slots;
  std::vector<char> done;
  std::exception_ptr failure;
  record_buffer out;
  edge_run(size_t record) : out(record) {}
};

template <typename Record>
void records_of(const edge_run& run, int32_t row, const std::vector<edge>& edges, figure_scratch& scratch,
                std::vector<uint8_t>& query_rc, std::vector<alignment_figures>& figures, std::string& bytes) {
  bytes.resize(edges.size() * sizeof(Record));
  const bool with_figures = std::is_same<Record, figured_edge>::value;
  if (with_figures && !edges.empty()) {
    const tir_list& list = *run.list;
    const uint8_t* query = list.codes.data() + list.offsets[row];
    const int32_t m = static_cast<int32_t>(list.offsets[row + 1] - list.offsets[row]);
    query_rc.resize(static_cast<size_t>(m));
    for (int32_t k = 0; k < m; ++k) query_rc[static_cast<size_t>(m - 1 - k)] = complement(query[k]);
    figures.resize(edges.size());
    row_figures(query, query_rc.data(), m, run.targets->codes.data(), run.targets->offsets.data(), edges.data(),
                edges.size(), figures.data(), scratch);
  }
  for (size_t k = 0; k < edges.size(); ++k) {
    Record r{};
    r.i = row;
    r.j = edges[k].j;
    r.score = edges[k].score;
    r.strand[0] = edges[k].same_strand ? '+' : '-';
    if constexpr (std::is_same<Record, figured_edge>::value) {
      const alignment_figures& f = figures[k];
      r.columns = f.columns();
      r.matches = f.matches;
      r.transitions = static_cast<int32_t>(f.transitions());
      r.others = static_cast<int32_t>(f.others());
      r.gaps = f.gaps;
      r.identity = r.columns ? static_cast<double>(f.matches) / static_cast<double>(r.columns) : 0.0;
      const int32_t longer = std::max(f.m, f.n);
      r.coverage = longer ? static_cast<double>(f.aligned()) / longer : 0.0;
    }
    std::memcpy(&bytes[k * sizeof(Record)], &r, sizeof(Record));
  }
}

template <typename Record>
void work_rows(edge_run& run) {
  row_scratch scratch;
  figure_scratch figure_memory;
  std::vector<edge> edges;
  std::vector<uint8_t> query_rc;
  std::vector<alignment_figures> figures;
  std::string bytes;
  for (;;) {
    const int32_t row = run.next.fetch_add(1);
    if (row >= run.last || run.stop) return;
    {
      std::unique_lock<std::mutex> lock(run.mutex);
      run.space.wait(lock, [&] { return row < run.emitted + run.window || run.stop; });
      if (run.stop) return;
    }
    edges.clear();
    score_row(*run.plan, row, scratch, edges);
    run.sink->select(row, edges);
    records_of<Record>(run, row, edges, figure_memory, query_rc, figures, bytes);
    run.pairs_done += run.rows.row_pairs(row);
    {
      std::lock_guard<std::mutex> lock(run.mutex);
      const size_t slot = static_cast<size_t>(row % run.window);
      run.slots[slot].swap(bytes);
      run.done[slot] = 1;
      for (; run.emitted < run.last; ++run.emitted) {
        const size_t at = static_cast<size_t>(run.emitted % run.window);
        if (!run.done[at]) break;
        run.done[at] = 0;
        run.out.append(run.slots[at].data(), run.slots[at].size() / sizeof(Record));
        run.slots[at].clear();
      }
    }
    run.space.notify_all();
  }
}

template <typename Record>
void worker(edge_run& run) {
  try {
    work_rows<Record>(run);
  } catch (...) {
    std::lock_guard<std::mutex> lock(run.mutex);
    if (!run.failure) run.failure = std::current_exception();
    run.stop = true;
  }
  {
    std::lock_guard<std::mutex> lock(run.mutex);
    --run.running;
  }
  run.space.notify_all();
  run.finished.notify_all();
}

// How often the calling thread looks for a signal and reports progress.
constexpr auto poll_interval = std::chrono::milliseconds(50);

template <typename Record>
py::array gather(edge_run& run, int32_t threads, const py::object& progress) {
  run.slots.assign(static_cast<size_t>(run.window), std::string());
  run.done.assign(static_cast<size_t>(run.window), 0);
  const uint64_t total = run.rows.pairs();
  std::vector<std::thread> workers;
  const int32_t count = std::max(1, std::min(threads, run.last - run.first));
  run.running = count;
  bool interrupted = false;
  std::exception_ptr callback_failure;
  {
    py::gil_scoped_release unlocked;
    try {
      for (int32_t t = 0; t < count; ++t) workers.emplace_back(worker<Record>, std::ref(run));
    } catch (...) {
      // A thread that cannot start: those that did are stopped, and the
      // error goes to Python.
      run.stop = true;
      run.space.notify_all();
      run.running -= count - static_cast<int32_t>(workers.size());
      for (auto& w : workers) w.join();
      throw;
    }
    // The calling thread only watches: a signal handler runs in Python,
    // which needs the GIL on this thread.
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(run.mutex);
        if (run.finished.wait_for(lock, poll_interval, [&] { return run.running == 0; })) break;
      }
      py::gil_scoped_acquire locked;
      if (PyErr_CheckSignals() != 0) {
        interrupted = true;
        break;
      }
      if (!progress.is_none()) {
        try {
          progress(run.pairs_done.load(), total);
        } catch (py::error_already_set&) {
          callback_failure = std::current_exception();  // the callback's exception is the run's
          break;
        }
      }
    }
    run.stop = true;
    run.space.notify_all();
    for (auto& w : workers) w.join();
  }
  if (interrupted) throw py::error_already_set();
  if (callback_failure) std::rethrow_exception(callback_failure);
  if (run.failure) std::rethrow_exception(run.failure);
  if (!progress.is_none()) progress(run.pairs_done.load(), total);
  const size_t n = run.out.size();
  if (n == 0) return py::array_t<Record>(0);
  char* data = run.out.release();
  py::capsule owner(data, [](void* p) { std::free(p); });
  return py::array_t<Record>({static_cast<py::ssize_t>(n)}, {static_cast<py::ssize_t>(sizeof(Record))},
                             reinterpret_cast<Record*>(data), owner);
}

std::string fraction_argument(const py::object& value) {
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  return py::str(value);
}

py::array edges(const py::object& source, int32_t cutoff, int32_t threads, const py::object& against,
                const py::object& best, bool identity, const py::object& min_identity, const py::object& min_coverage,
                const py::object& min_aligned, const py::object& progress) {
  // The options as the command line would give them, so that their checks
  // and messages are the CLI's own; the file names are stand-ins.
  std::vector<std::string> args{"list", "edges", std::to_string(cutoff), "-t", std::to_string(threads)};
  const bool cross = !against.is_none();
  if (cross) args.insert(args.end(), {"--against", "library"});
  if (!best.is_none()) args.insert(args.end(), {"--best", py::str(best)});
  if (identity) args.push_back("--identity");
  if (!min_identity.is_none()) args.insert(args.end(), {"--min-identity", fraction_argument(min_identity)});
  if (!min_coverage.is_none()) args.insert(args.end(), {"--min-coverage", fraction_argument(min_coverage)});
  if (!min_aligned.is_none()) args.insert(args.end(), {"--min-aligned", py::str(min_aligned)});
  const parsed_options parsed = parse_options(args);
  if (parsed.status >= 0) throw py::value_error(option_problem(parsed.message));
  const run_config& config = parsed.config;

  // The lists live until the workers are joined, inside this call.
  tir_list list, library;
  load_from(source, false, list);
  if (cross) load_from(against, true, library);
  const tir_list& targets = cross ? library : list;

  const int32_t workers = config.threads == 0 ? usable_cpus() : config.threads;
  const row_range rows = cross ? cross_part_rows(list.size(), library.size(), 1, 1) : part_rows(list.size(), 1, 1);
  row_sink sink;
  if (cross) sink.against(&library, config.best, nullptr);
  if (config.filters.any())
    sink.figure_edges({list.codes.data(), list.offsets.data()}, {targets.codes.data(), targets.offsets.data()}, false,
                      config.filters);
  std::unique_ptr<pair_plan> plan;
  {
    py::gil_scoped_release unlocked;
    plan_options options;
    options.row_limit = rows.last;
    const run_lines of_list{list.codes.data(), list.offsets.data(), rows.n, config.cutoff};
    options.choice =
        (cross ? choose_cross_kernels(of_list, {library.codes.data(), library.offsets.data(), library.size(), config.cutoff},
                                      rows.pairs(), workers)
               : choose_kernels(of_list, rows.pairs(), workers))
            .choice;
    plan.reset(cross ? make_cross_plan(list.codes.data(), list.offsets.data(), rows.n, library.codes.data(),
                                   library.offsets.data(), library.size(), config.cutoff, options)
                 : make_plan(list.codes.data(), list.offsets.data(), rows.n, config.cutoff, options));
  }
  edge_run run(identity ? sizeof(figured_edge) : sizeof(plain_edge));
  run.plan = plan.get();
  run.sink = &sink;
  run.list = &list;
  run.targets = &targets;
  run.identity = identity;
  run.rows = rows;
  run.first = rows.first;
  run.last = rows.last;
  run.next = rows.first;
  run.emitted = rows.first;
  run.window = std::max(64, 16 * workers);
  return identity ? gather<figured_edge>(run, workers, progress) : gather<plain_edge>(run, workers, progress);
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

}  // namespace
}  // namespace kestravin

PYBIND11_MODULE(_kestravin, m) {
  using namespace kestravin;
  PYBIND11_NUMPY_DTYPE(plain_edge, i, j, score, strand);
  PYBIND11_NUMPY_DTYPE(figured_edge, i, j, score, strand, columns, matches, transitions, others, gaps, identity,
                       coverage);
  m.attr("__version__") = version_number();
  m.def("read", &read_list, py::arg("path"));
  m.def("score", &score_pair, py::arg("a"), py::arg("b"));
  m.def("edges", &edges, py::arg("source"), py::arg("cutoff"), py::arg("threads"), py::arg("against"),
        py::arg("best"), py::arg("identity"), py::arg("min_identity"), py::arg("min_coverage"),
        py::arg("min_aligned"), py::arg("progress"));
  m.def("families", &families, py::arg("i"), py::arg("j"), py::arg("n"));
  m.attr("plain_dtype") = py::dtype::of<plain_edge>();
  m.attr("figured_dtype") = py::dtype::of<figured_edge>();
}
