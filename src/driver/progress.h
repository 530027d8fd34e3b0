// While the rows are scored: lines that have waited a second go out, and on
// a terminal a progress line is kept fresh.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kestravin {

class edge_output;

class ticker {
 public:
  // `done` counts the pairs scored so far, of `total`; `show` says whether
  // to draw the progress line on standard error.
  ticker(const std::atomic<uint64_t>& done, uint64_t total, edge_output& out, bool show);
  ~ticker();  // stops the thread and clears the line
  ticker(const ticker&) = delete;
  ticker& operator=(const ticker&) = delete;

 private:
  void run();
  void loop();

  const std::atomic<uint64_t>& done_;
  const uint64_t total_;
  edge_output& out_;
  bool show_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  std::thread thread_;
};

// "m:ss" or "h:mm:ss"; "--:--" when unknown or beyond 100 hours.
std::string duration_text(double seconds);

}  // namespace kestravin
