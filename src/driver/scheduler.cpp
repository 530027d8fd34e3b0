#include "scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "compare/engine/engine.h"
#include "edge_format.h"
#include "memory.h"
#include "node_files.h"
#include "output.h"
#include "stats.h"

namespace kestravin {

uint64_t row_range::pairs() const {
  uint64_t total = 0;
  for (int32_t i = first; i < last; ++i) total += static_cast<uint64_t>(n - 1 - i);
  return total;
}

namespace {

// The shared state of a threaded run. Workers run at most `window` rows
// ahead of the writer, so memory does not grow with the number of pairs.
struct shared_run {
  const pair_plan* plan;
  int32_t n, last, window;
  std::atomic<uint64_t>* pairs_done;
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable ready, space;
  int32_t emitted = 0;
  int32_t waiting = 0;  // workers blocked on a full window
  std::vector<std::string> text;
  std::vector<char> done;
};

// Rows a thread may run ahead of the writer: enough that a slow row (a long
// line) does not stall the others, few enough that the rows waiting to be
// written stay small. 16 rows a thread, and never fewer than one block of
// the engine's rows (64): the value bench/threads.sh was measured with.
int32_t writer_window(int32_t threads) { return std::max(64, 16 * threads); }

// Scores one row and formats its edge lines into `text`.
void row_lines(const pair_plan& plan, int32_t n, int32_t row, row_scratch& scratch, std::vector<edge>& edges,
               std::string& text, std::atomic<uint64_t>& pairs_done) {
  edges.clear();
  score_row(plan, row, scratch, edges);
  text.clear();
  row_text(text, row, edges);
  tally_row(edges, text.size());
  pairs_done += static_cast<uint64_t>(n - 1 - row);
}

void work_rows(shared_run& run) {
  row_scratch scratch;
  std::vector<edge> edges;
  std::string text;
  for (;;) {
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
    row_lines(*run.plan, run.n, row, scratch, edges, text, *run.pairs_done);
    bool next_to_write;
    {
      std::lock_guard<std::mutex> lock(run.mutex);
      const size_t slot = static_cast<size_t>(row % run.window);
      run.text[slot].swap(text);
      run.done[slot] = 1;
      next_to_write = row == run.emitted;
    }
    // The writer only ever waits for the next row in order.
    if (next_to_write) run.ready.notify_one();
  }
}

void work(shared_run& run) {
  try {
    work_rows(run);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

// Writes the workers' rows in order; on a failed write stops them.
bool write_in_order(shared_run& run, int32_t first, edge_output& out) {
  std::vector<std::string> taken;
  for (int32_t row = first; row < run.last;) {
    bool wake;
    {
      std::unique_lock<std::mutex> lock(run.mutex);
      run.ready.wait(lock, [&] { return run.done[static_cast<size_t>(row % run.window)] != 0; });
      // Take every finished row in order, not just the one waited for.
      for (; row < run.last; ++row) {
        const size_t slot = static_cast<size_t>(row % run.window);
        if (!run.done[slot]) break;
        taken.emplace_back();
        taken.back().swap(run.text[slot]);
        run.done[slot] = 0;
      }
      run.emitted = row;
      wake = run.waiting > 0;
    }
    if (wake) run.space.notify_all();
    if (!out.append(taken)) {
      run.stop = true;
      run.space.notify_all();
      return false;
    }
    taken.clear();
  }
  return true;
}

// One thread: no hand-over, the rows are scored and written in turn.
bool score_and_write(const pair_plan& plan, const row_range& rows, edge_output& out,
                     std::atomic<uint64_t>& pairs_done) {
  row_scratch scratch;
  std::vector<edge> edges;
  std::vector<std::string> lines(1);
  for (int32_t row = rows.first; row < rows.last; ++row) {
    row_lines(plan, rows.n, row, scratch, edges, lines[0], pairs_done);
    if (!out.append(lines)) return false;
  }
  return true;
}

}  // namespace

bool score_rows(const pair_plan& plan, const row_range& rows, int32_t threads, edge_output& out,
                std::atomic<uint64_t>& pairs_done) {
  if (threads <= 1) return score_and_write(plan, rows, out, pairs_done);
  static shared_run run;  // outlives the workers, whatever ends the process
  run.plan = &plan;
  run.n = rows.n;
  run.last = rows.last;
  run.next = rows.first;
  run.emitted = rows.first;
  run.window = writer_window(threads);
  run.pairs_done = &pairs_done;
  run.text.assign(static_cast<size_t>(run.window), std::string());
  run.done.assign(static_cast<size_t>(run.window), 0);
  std::vector<std::thread> workers;
  for (int32_t t = 0; t < std::min(threads, std::max(1, rows.last - rows.first)); ++t)
    workers.push_back(start_thread(work, std::ref(run)));
  const bool written = write_in_order(run, rows.first, out);
  for (auto& w : workers) w.join();
  return written;
}

}  // namespace kestravin
