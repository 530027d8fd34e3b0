/*
 * Carries a run from the command line to the finished edge list. The main thread parses the
 * options, loads the list and fixes the row range; it then scores the rows itself or collects them
 * from workers through a ring of slots, and appends them in row order. One more thread flushes
 * waiting lines and draws progress, and another waits for stop signals. The ring is guarded by the
 * mutex in shared_run, while its counters and stop flag are atomic. Stop signals must be blocked
 * before the first thread starts, and the helpers that use the output end before it is closed.
 */
#include "run.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "output.h"

#ifndef KESTRAVIN_VERSION
#define KESTRAVIN_VERSION "0.0.0"
#endif

namespace kestravin {

namespace {

using clock_type = std::chrono::steady_clock;

// Messages go to standard output, unbuffered, so that they survive _exit.
void say(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left) {
    const ssize_t done = ::write(STDOUT_FILENO, p, left);
    if (done < 0 && errno == EINTR) continue;
    // Any other failure drops the rest of the text: there is nowhere left to report it.
    if (done <= 0) return;
    p += done;
    left -= static_cast<size_t>(done);
  }
}

const char syntax_lines[] =
    "Error in sytax!\n"
    "   ./Kestravin <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]\n";

const char help_text[] =
    "Usage: Kestravin [options] <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]\n"
    "\n"
    "Scores every pair of lines of the TIR list (one sequence per line) by global\n"
    "alignment, on the same strand and against the reverse complement, and writes\n"
    "i<TAB>j<TAB>score<TAB>SameStrand|DiffStrand for each pair reaching the cut-off\n"
    "(default 5).\n"
    "\n"
    "Options:\n"
    "  -t N, --threads N, --threads=N  worker threads (default 1; 0 = every CPU\n"
    "                                  this process may use)\n"
    "  --part K/N                      compute only the K-th of N slices of the rows;\n"
    "                                  parts 1..N concatenated give the whole edge list\n"
    "  -q, --quiet                     no progress line on standard error\n"
    "  -h, --help                      show this help and exit\n"
    "  --version                       show the version and exit\n"
    "  --                              end of options\n";

// Threads may run out of memory together; one says so and ends the process,
// the others wait for the end rather than print the message again.
[[noreturn]] void out_of_memory() {
  static std::atomic_flag said = ATOMIC_FLAG_INIT;
  if (said.test_and_set()) {
    // pause returns after a handled signal, hence the loop. The thread that printed the message
    // ends the process for all of them.
    for (;;) ::pause();
  }
  say("out of memory\n");
  ::_exit(1);
}

// Starts a thread or ends the process: unwinding past threads already
// running would abort it instead.
template <typename... Args>
std::thread start_thread(Args&&... args) {
  try {
    return std::thread(std::forward<Args>(args)...);
  } catch (const std::system_error& e) {
    // A thread that cannot start lacks memory for its stack, nearly always.
    if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory)
      out_of_memory();
    say(std::string("can't start threads: ") + e.what() + "\n");
    ::_exit(1);
  }
}

struct run_config {
  std::string input, output;
  int32_t cutoff = 5;
  int32_t threads = 1;
  // Part 1 of 1 is the whole range of rows.
  int32_t part = 1, parts = 1;
  bool quiet = false;
};

// Accepts decimal digits only, so signs, blanks and an empty text fail. At most 18 digits keep the
// value below 10^18, which cannot overflow 64 bits. On failure `value` may hold a partial number.
bool parse_count(const std::string& text, int64_t limit, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= limit;
}

// Returns -1 to go on, otherwise the exit status.
int parse_command_line(int argc, char** argv, run_config& config) {
  std::vector<std::string> positional;
  bool options_done = false;
  auto bad = [](const std::string& what) {
    say(what + "\n");
    say(syntax_lines);
    return 255;
  };
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    // After "--" even a word such as "--help" is a file name or the cut-off.
    if (options_done) {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      say(help_text);
      return 0;
    } else if (arg == "--version") {
      say("Kestravin " KESTRAVIN_VERSION "\n");
      return 0;
    } else if (arg == "-q" || arg == "--quiet") {
      config.quiet = true;
    } else if (arg == "-t" || arg == "--threads" || arg.rfind("--threads=", 0) == 0) {
      std::string value;
      // "--threads" is 9 characters long, so "--threads=8" has its '=' at index 9 and its value
      // from index 10. "--threads=" gives an empty value, which parse_count refuses; the other
      // spellings take the next argument.
      if (arg.size() > 9 && arg[9] == '=') {
        value = arg.substr(10);
      } else if (k + 1 < argc) {
        value = argv[++k];
      } else {
        return bad("missing value for " + arg);
      }
      int64_t count;
      if (!parse_count(value, 4096, count))
        return bad("invalid thread count '" + value + "' (expected 0 to 4096)");
      config.threads = static_cast<int32_t>(count);
    } else if (arg == "--part") {
      if (k + 1 >= argc) return bad("missing value for --part");
      const std::string value = argv[++k];
      const size_t slash = value.find('/');
      int64_t part, parts;
      // "2/4" gives part 2 of 4; "0/4", "5/4" and "1/2/3" are refused. The order of the tests
      // matters: part and parts are compared only after both parses have set them.
      if (slash == std::string::npos || !parse_count(value.substr(0, slash), INT32_MAX, part) ||
          !parse_count(value.substr(slash + 1), INT32_MAX, parts) || part < 1 || part > parts)
        return bad("invalid part '" + value + "' (expected K/N with 1 <= K <= N)");
      config.part = static_cast<int32_t>(part);
      config.parts = static_cast<int32_t>(parts);
    } else {
      // Words that match no option land here too, so a negative cut-off such as -3 needs no "--"
      // before it.
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 && positional.size() != 3) {
    say(syntax_lines);
    return 255;
  }
  config.input = positional[0];
  config.output = positional[1];
  if (positional.size() == 3) config.cutoff = parse_cutoff(positional[2].c_str());
  return -1;
}

// The tightest CPU quota (in CPUs) of this process's cgroup and its parents,
// or 0 when none is set. cgroup v2 first, then v1's cpu controller.
double cgroup_cpu_quota() {
  double best = 0;
  // Keeps the smallest ratio: 200000 over 100000 is 2 CPUs, and a parent with 150000 over 100000
  // lowers that to 1.5. A quota that is not positive counts as no limit.
  auto consider = [&best](double quota, double period) {
    if (quota > 0 && period > 0 && (best == 0 || quota / period < best)) best = quota / period;
  };
  std::ifstream self("/proc/self/cgroup");
  for (std::string line; std::getline(self, line);) {
    // Each line reads id:controllers:path. The v2 entry has id 0 and no controllers, as in
    // "0::/a/b".
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
    // The added commas make the match cover a whole name: "cpu,cpuacct" matches, "cpuset" does
    // not.
    const bool v1_cpu = (',' + controllers + ',').find(",cpu,") != std::string::npos;
    if (!v2 && !v1_cpu) continue;
    // Walk from the process's own group up to the root of the hierarchy.
    for (;;) {
      const std::string dir = (v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/cpu") + (path == "/" ? "" : path);
      if (v2) {
        std::ifstream max(dir + "/cpu.max");
        std::string quota;
        double period = 0;
        if (max >> quota >> period && quota != "max") consider(std::atof(quota.c_str()), period);
      } else {
        std::ifstream q(dir + "/cpu.cfs_quota_us"), p(dir + "/cpu.cfs_period_us");
        double quota = 0, period = 0;
        if (q >> quota && p >> period) consider(quota, period);
      }
      if (path.empty() || path == "/") break;
      const size_t slash = path.rfind('/');
      // "/a/b" becomes "/a", then "/", which is looked at once before the loop ends.
      path = slash == 0 ? "/" : path.substr(0, slash);
    }
  }
  return best;
}

// CPUs this process may use: its affinity mask, bounded by a cgroup quota.
int32_t usable_cpus() {
  int32_t cpus = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  // The affinity call can fail, for one when the machine has more CPUs than the set can hold, and
  // hardware_concurrency may return 0; the result is still at least 1.
  if (cpus <= 0) cpus = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  // A fractional quota is rounded up: 2.5 CPUs allow 3 threads, and 0.5 allows 1.
  if (const double quota = cgroup_cpu_quota(); quota > 0)
    cpus = std::min(cpus, std::max(1, static_cast<int32_t>(std::ceil(quota))));
  return cpus;
}

// Loads the TIR list; on failure returns the exit status and says why.
int load(const std::string& path, tir_list& list) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    say("can't open!");
    return 1;
  }
  line_reader reader;
  std::vector<char> block(size_t{1} << 20);
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // The error number must be read before close, which can change it.
      const int error = errno;
      ::close(fd);
      say("can't read " + path + ": " + std::strerror(error) + "\n");
      return 1;
    }
    if (got == 0) break;
    reader.feed(block.data(), static_cast<size_t>(got));
  }
  ::close(fd);
  if (!reader.finish()) {
    say("can't read " + path + ": more lines, or a longer line, than this program can index\n");
    return 1;
  }
  list = std::move(reader.list);
  return -1;
}

// Signals that end the run are taken by one thread, which waits for any
// block being written to finish before it lets the signal end the process:
// the edge list then never ends in part of a line.
edge_output* signal_guarded_output = nullptr;
// Guards the pointer above, which kestravin_main sets while the signal thread is already running.
// It is null until the output is open, so a signal during loading has no write to wait for.
std::mutex signal_guard;

void watch_signals(sigset_t set) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  std::unique_lock<std::mutex> guard(signal_guard);
  std::unique_ptr<std::lock_guard<std::mutex>> writing;
  if (signal_guarded_output) writing.reset(new std::lock_guard<std::mutex>(signal_guarded_output->write_lock()));
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  // raise sends the signal to this thread, where it is still blocked; without this step it would
  // stay pending. With the default action restored, the process dies of the signal itself, and its
  // parent can see which one.
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  ::_exit(128 + sig);  // not reached: the default action ends the process
}

// The comparison: rows handed out in order to the workers, written out in
// order by the calling thread. Workers run at most `window` rows ahead of the
// writer, so memory does not grow with the number of pairs.
struct shared_run {
  const pair_plan* plan;
  // Rows end before `last`. `window` is both the number of slots in the ring and how far a worker
  // may run ahead.
  int32_t n, last, window;
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> pairs_done{0};
  std::mutex mutex;
  std::condition_variable ready, space;
  // The first row the writer has not yet taken, guarded by the mutex.
  int32_t emitted = 0;
  int32_t waiting = 0;  // workers blocked on a full window
  // Row r uses slot r % window. Workers enter only rows below emitted + window, so no two rows in
  // flight share a slot: with emitted 10 and window 64, rows 10 to 73 fit, and row 74 waits for
  // row 10 to leave its slot.
  std::vector<std::string> text;
  std::vector<char> done;
};

// Scores one row and formats its edge lines into `text`.
void row_lines(shared_run& run, int32_t row, row_scratch& scratch, std::vector<edge>& edges,
               std::string& text) {
  edges.clear();
  score_row(*run.plan, row, scratch, edges);
  text.clear();
  for (const auto& e : edges) format_edge(text, row, e);
  // A row is paired with the later lines only: with n = 5, row 1 adds 3 pairs. Rows without any
  // edge count as well.
  run.pairs_done += static_cast<uint64_t>(run.n - 1 - row);
}

void work_rows(shared_run& run) {
  row_scratch scratch;
  std::vector<edge> edges;
  std::string text;
  for (;;) {
    // Each row goes to exactly one worker. The counter runs past `last` as the workers leave,
    // which does no harm since it is tested next.
    const int32_t row = run.next.fetch_add(1);
    if (row >= run.last || run.stop) return;
    {
      std::unique_lock<std::mutex> lock(run.mutex);
      // The test before the wait keeps `waiting` to workers that really block, so the writer can
      // skip the wake-up when there are none.
      if (!(row < run.emitted + run.window || run.stop)) {
        ++run.waiting;
        run.space.wait(lock, [&] { return row < run.emitted + run.window || run.stop; });
        --run.waiting;
      }
      // The wait also ends on a stop, when the slot may still belong to an earlier row.
      if (run.stop) return;
    }
    row_lines(run, row, scratch, edges, text);
    bool next_to_write;
    {
      std::lock_guard<std::mutex> lock(run.mutex);
      const size_t slot = static_cast<size_t>(row % run.window);
      // The swap hands the text over without copying it under the lock. The slot's own string is
      // empty by now, since the writer swapped its content out.
      run.text[slot].swap(text);
      run.done[slot] = 1;
      // Compared under the lock, because the writer moves `emitted` under it. A row finished out
      // of turn needs no signal: the writer picks it up when it sweeps the ring.
      next_to_write = row == run.emitted;
    }
    // The writer only ever waits for the next row in order.
    if (next_to_write) run.ready.notify_one();
  }
}

void work(shared_run& run) {
  // An exception that left a worker would end the process through std::terminate, without the
  // message.
  try {
    work_rows(run);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

// One thread: no hand-over, the rows are scored and written in turn.
bool score_and_write(shared_run& run, int32_t first, edge_output& out) {
  row_scratch scratch;
  std::vector<edge> edges;
  // append takes a list of pieces; this one string is cleared and filled again for each row.
  std::vector<std::string> lines(1);
  for (int32_t row = first; row < run.last; ++row) {
    row_lines(run, row, scratch, edges, lines[0]);
    if (!out.append(lines)) return false;
  }
  return true;
}

// Writes the workers' rows in order; on a failed write stops them.
bool write_in_order(shared_run& run, int32_t first, edge_output& out) {
  std::vector<std::string> taken;
  // The loop has no step of its own: the sweep below moves `row` past everything it takes.
  for (int32_t row = first; row < run.last;) {
    bool wake;
    {
      std::unique_lock<std::mutex> lock(run.mutex);
      run.ready.wait(lock, [&] { return run.done[static_cast<size_t>(row % run.window)] != 0; });
      // Take every finished row in order, not just the one waited for.
      for (; row < run.last; ++row) {
        const size_t slot = static_cast<size_t>(row % run.window);
        // Stops at the first gap. If rows 5, 6 and 8 are done, 5 and 6 are taken, `emitted`
        // becomes 7, and row 8 keeps its slot until row 7 arrives.
        if (!run.done[slot]) break;
        taken.emplace_back();
        taken.back().swap(run.text[slot]);
        run.done[slot] = 0;
      }
      // The slots are free from here on, before the text is written, so workers go on scoring
      // during a slow write. The rows in `taken` are therefore held in addition to a full window.
      run.emitted = row;
      wake = run.waiting > 0;
    }
    if (wake) run.space.notify_all();
    // Runs without the lock, so that workers can hand over rows in the meantime.
    if (!out.append(taken)) {
      run.stop = true;
      run.space.notify_all();
      return false;
    }
    taken.clear();
  }
  return true;
}

std::string duration_text(double seconds) {
  // The negated test also catches NaN, along with the -1 that tick passes when the rate is still
  // zero. 359999 seconds is 99:59:59.
  if (!(seconds >= 0) || seconds > 359999) return "--:--";
  // Rounding comes before the split, so 59.6 seconds reads "1:00" and not "0:60".
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// Flushes lines that have waited a second and keeps the progress line fresh.
struct ticker_state {
  std::mutex mutex;
  std::condition_variable wake;
  bool finished = false;
};

void tick(shared_run& run, edge_output& out, bool progress, uint64_t total, ticker_state& state) {
  const auto start = clock_type::now();
  auto last_shown = start;
  bool shown = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(state.mutex);
      // Returns at once when `finished` is set, so the join at the end need not sit out the 100
      // ms. Lines still pending then are left to out.finish.
      if (state.wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return state.finished; })) break;
    }
    out.flush_if_older(std::chrono::seconds(1));
    const auto now = clock_type::now();
    if (!progress || now - start < std::chrono::seconds(1) || now - last_shown < std::chrono::milliseconds(400))
      continue;
    last_shown = now;
    const uint64_t done = run.pairs_done;
    const double elapsed = std::chrono::duration<double>(now - start).count();
    // The mean since the start, not the current speed: 3 million of 12 million pairs after 2
    // seconds give 1.5 million a second and "0:06" left. `elapsed` is at least 1 here, so the
    // division is sound.
    const double rate = static_cast<double>(done) / elapsed;
    const double left = rate > 0 ? static_cast<double>(total - done) / rate : -1;
    char line[200];
    // The line starts with a return to column one and ends by erasing to the right, so a shorter
    // text leaves nothing of a longer one behind.
    std::snprintf(line, sizeof line, "\r%llu/%llu pairs (%.1f%%), %.3g pairs/s, %s left\033[K",
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                  total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0, rate, duration_text(left).c_str());
    // A failed write ends the drawing only; the loop goes on, as the flushes depend on it.
    if (::write(STDERR_FILENO, line, std::strlen(line)) < 0) progress = false;
    shown = true;
  }
  // Clears the line so that a later message or prompt does not run into it.
  if (shown && ::write(STDERR_FILENO, "\r\033[K", 4) < 0) {
  }
}

}  // namespace

// Digits are read as a positive number and the sign is applied last, so "-12x" gives -12 and "x"
// gives 0.
int32_t parse_cutoff(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Capped at 2147483648, one past INT32_MAX: the next step times ten stays far from overflow,
    // and the negated value is exactly INT32_MIN. The clamp brings a positive one down to
    // 2147483647.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;  // saturate
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int kestravin_main(int argc, char** argv) {
  // A failed operator new calls this handler, which does not return, so running out of memory ends
  // the run at the place where it happens.
  std::set_new_handler(out_of_memory);
  run_config config;
  if (const int status = parse_command_line(argc, argv, config); status >= 0) return status;

  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGHUP);
  try {
    // Threads inherit the mask, so this must come before the first one starts. A thread with these
    // signals unblocked could take one and end the process in the middle of a write.
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    start_thread(watch_signals, stopping).detach();

    tir_list list;
    if (const int status = load(config.input, list); status >= 0) return status;

    // Static, because the detached signal thread may still reach it through the pointer after this
    // function has returned.
    static edge_output out;
    std::string error;
    if (!out.open(config.output, error)) {
      say(error + "\n");
      return 1;
    }
    {
      std::lock_guard<std::mutex> guard(signal_guard);
      signal_guarded_output = &out;
    }

    const int32_t n = list.size();
    int32_t first, last;
    part_rows(n, config.part, config.parts, first, last);
    const int32_t threads = config.threads == 0 ? usable_cpus() : config.threads;

    plan_options options;
    options.row_limit = last;
    pair_plan* plan = make_plan(list.codes.data(), list.offsets.data(), n, config.cutoff, options);
    static shared_run run;
    run.plan = plan;
    run.n = n;
    run.last = last;
    // Both begin at `first`. With `emitted` at 0 and a window of 64, a part starting at row 100
    // would have all its workers waiting for room.
    run.next = first;
    run.emitted = first;
    // Up to 4 threads share 64 slots, 8 get 128, so a slow row leaves the other workers rows to go
    // on with.
    run.window = std::max(64, 16 * threads);
    run.text.assign(static_cast<size_t>(run.window), std::string());
    run.done.assign(static_cast<size_t>(run.window), 0);
    uint64_t total = 0;
    // Summed in 64 bits: four lines give 3 + 2 + 1 + 0 = 6 pairs.
    for (int32_t i = first; i < last; ++i) total += static_cast<uint64_t>(n - 1 - i);

    static ticker_state ticking;
    const bool progress = !config.quiet && ::isatty(STDERR_FILENO);
    std::thread ticker = start_thread(tick, std::ref(run), std::ref(out), progress, total, std::ref(ticking));

    std::vector<std::thread> workers;
    bool written;
    if (threads == 1) {
      written = score_and_write(run, first, out);
    } else {
      // No more workers than rows: 3 rows on 8 threads start 3. An empty range starts one, which
      // finds no row and leaves.
      for (int32_t t = 0; t < std::min(threads, std::max(1, last - first)); ++t)
        workers.push_back(start_thread(work, std::ref(run)));
      written = write_in_order(run, first, out);
    }
    // Workers end first, then the ticker, and only then is the output finished, so no flush can
    // meet a file that is being closed.
    for (auto& w : workers) w.join();
    {
      std::lock_guard<std::mutex> lock(ticking.mutex);
      ticking.finished = true;
    }
    ticking.wake.notify_all();
    ticker.join();
    if (!written) {
      say(out.failure() + "\n");
      return 1;
    }
    if (!out.finish(error)) {
      say(error + "\n");
      return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

}  // namespace kestravin
