/*
 * Worker threads take row numbers from a shared counter and put each row's edges in that row's own
 * slot. The text is formatted after the join, so its row order does not depend on scheduling.
 */
#include "threaded_rows.h"

#include <atomic>
#include <thread>
#include <vector>

#include "driver/io/edge_format.h"

std::string rows_on_threads(const kestravin::pair_plan& plan, int32_t rows, int threads) {
  // Sized before the threads start and not resized, so they can fill separate slots without a
  // lock.
  std::vector<std::vector<kestravin::edge>> edges(static_cast<size_t>(rows));
  std::atomic<int32_t> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      kestravin::row_scratch scratch;
      // next++ gives each row to one thread; a thread stops when its number reaches rows.
      for (int32_t i; (i = next++) < rows;) kestravin::score_row(plan, i, scratch, edges[static_cast<size_t>(i)]);
    });
  for (auto& w : workers) w.join();
  std::string text;
  for (int32_t i = 0; i < rows; ++i)
    for (const auto& e : edges[static_cast<size_t>(i)]) kestravin::format_edge(text, i, e);
  return text;
}
