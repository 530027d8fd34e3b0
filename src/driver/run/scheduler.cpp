#include "driver/run/scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "compare/engine/engine.h"
#include "driver/io/memory.h"
#include "driver/io/output.h"
#include "driver/run/parts.h"
#include "driver/run/row_sink.h"
#include "driver/run/run_kind.h"

namespace kestravin {

namespace {

// The shared state of a threaded run. A row's lines wait in its slot until
// every earlier row's have gone to the output; workers run at most `window`
// rows ahead of that, so memory does not grow with the number of pairs.
struct shared_run {
  const pair_plan* plan;
  const run_kind* kind;
  row_sink* sink;
  edge_output* out;  // null: no edge list
  const std::atomic<bool>* stopped;  // by the caller
  int32_t last, window;
  std::atomic<uint64_t>* pairs_done;
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};  // a write failed, or the caller stopped the run
  std::mutex mutex;
  std::condition_variable space;
  int32_t emitted = 0;  // rows handed to the output
  int32_t waiting = 0;  // workers blocked on a full window
  std::vector<std::string> text;
  std::vector<char> done;
};

// Rows a thread may run ahead of the output: enough that a slow row (a long
// line) does not stall the others, few enough that the rows waiting stay
// small. 16 rows a thread and never fewer than 64: the values
// bench/threads.sh was measured with.
int32_t row_window(int32_t threads) { return std::max(64, 16 * threads); }

// Scores one row and hands it to the sink, which formats its edge lines
// into `text`.
void row_lines(const pair_plan& plan, row_sink& sink, const run_kind& kind, int32_t row, row_scratch& scratch,
               std::vector<edge>& edges, std::string& text, std::atomic<uint64_t>& pairs_done) {
  edges.clear();
  score_row(plan, row, scratch, edges);
  text.clear();
  sink.take(text, row, edges);
  pairs_done += kind.targets_of(row).size();
}

// Once stopped, every worker is told: one waiting for the window would
// otherwise wait for a row that no worker will score.
void stop_all(shared_run& run) {
  {
    std::lock_guard<std::mutex> lock(run.mutex);
    run.stop = true;
  }
  run.space.notify_all();
}

void work_rows(shared_run& run) {
  row_scratch scratch;
  std::vector<edge> edges;
  std::string text;
  std::vector<edge_output::sealed> sealed;
  for (;;) {
    if (*run.stopped) return stop_all(run);
    const int32_t row = run.next.fetch_add(1);
    if (row >= run.last || run.stop) return;
    {
      std::unique_lock<std::mutex> lock(run.mutex);
      if (!(row < run.emitted + run.window || run.stop)) {
        ++run.waiting;
        run.space.wait(lock, [&] { return row < run.emitted + run.window || run.stop; });
        --run.waiting;
      }
      if (run.stop) return;
    }
    if (run.out) run.out->wait_for_room();
    row_lines(*run.plan, *run.sink, *run.kind, row, scratch, edges, text, *run.pairs_done);
    bool wake;
    {
      // Every row ready in order goes to the output, whose blocks fill
      // under this lock; the blocks that fill are written after it.
      std::lock_guard<std::mutex> lock(run.mutex);
      const size_t slot = static_cast<size_t>(row % run.window);
      run.text[slot].swap(text);
      run.done[slot] = 1;
      for (; run.emitted < run.last; ++run.emitted) {
        const size_t at = static_cast<size_t>(run.emitted % run.window);
        if (!run.done[at]) break;
        run.done[at] = 0;
        if (run.out)
          if (auto b = run.out->add_row(std::move(run.text[at]))) sealed.push_back(std::move(b));
        run.text[at] = std::string();
      }
      wake = run.waiting > 0;
    }
    if (wake) run.space.notify_all();
    for (auto& b : sealed) run.out->write(std::move(b));
    sealed.clear();
    if (run.out && run.out->failed()) return stop_all(run);
  }
}

void work(shared_run& run) {
  try {
    work_rows(run);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

// One thread: no hand-over, the rows are scored and written in turn.
bool score_and_write(const pair_plan& plan, const run_kind& kind, const row_range& rows, row_sink& sink,
                     edge_output* out, std::atomic<uint64_t>& pairs_done, const std::atomic<bool>& stop) {
  row_scratch scratch;
  std::vector<edge> edges;
  std::string text;
  for (int32_t row = rows.first; row < rows.last && !stop; ++row) {
    row_lines(plan, sink, kind, row, scratch, edges, text, pairs_done);
    if (!out) continue;
    out->write(out->add_row(std::move(text)));
    text = std::string();
    if (out->failed()) return false;
  }
  return true;
}

}  // namespace

bool score_rows(const pair_plan& plan, const run_kind& kind, const row_range& rows, int32_t threads, row_sink& sink,
                edge_output* out, std::atomic<uint64_t>& pairs_done, const std::atomic<bool>& stop) {
  if (threads <= 1) return score_and_write(plan, kind, rows, sink, out, pairs_done, stop);
  // Lives for this call, which joins every worker before it returns; what
  // else ends the process while they run (a stop signal, running out of
  // memory) ends it at once, running no destructor.
  shared_run run;
  run.plan = &plan;
  run.kind = &kind;
  run.sink = &sink;
  run.out = out;
  run.stopped = &stop;
  run.last = rows.last;
  run.next = rows.first;
  run.emitted = rows.first;
  run.window = row_window(threads);
  run.pairs_done = &pairs_done;
  run.text.assign(static_cast<size_t>(run.window), std::string());
  run.done.assign(static_cast<size_t>(run.window), 0);
  // The calling thread is one of the workers.
  std::vector<std::thread> workers;
  for (int32_t t = 1; t < std::min(threads, std::max(1, rows.last - rows.first)); ++t)
    workers.push_back(start_thread(work, std::ref(run)));
  work(run);
  for (auto& w : workers) w.join();
  return !out || !out->failed();
}

}  // namespace kestravin
