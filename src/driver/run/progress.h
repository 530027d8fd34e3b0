// While the rows are scored, progress is shown on standard error, either as
// one line kept fresh on a terminal or as plain lines for a log.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kestravin {

struct run_tally;

enum class progress_kind {
  none,
  terminal,  // one line redrawn in place (\r ... \033[K), cleared at the end
  log,       // a plain line now and then, and one with the totals at the end
};

// What to show: nothing when quiet, log lines when asked for, otherwise the
// terminal line when standard error is a terminal.
progress_kind progress_for(bool quiet, bool log);

class ticker {
 public:
  // `done` counts the pairs scored so far, of `total`; `tally` the edges,
  // for the log's last line.
  ticker(const std::atomic<uint64_t>& done, uint64_t total, const run_tally& tally, progress_kind kind);
  ~ticker();  // stops the thread and clears the terminal line
  ticker(const ticker&) = delete;
  ticker& operator=(const ticker&) = delete;

  // Every row is scored and written: stops the thread, and a log gets its
  // line of totals.
  void finished();

 private:
  void run();
  void loop();
  void stop();

  const std::atomic<uint64_t>& done_;
  const uint64_t total_;
  const run_tally& tally_;
  progress_kind kind_;
  std::chrono::milliseconds log_every_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  bool shown_ = false;  // a terminal line is up
  std::thread thread_;
};

// "m:ss" or "h:mm:ss"; "--:--" when unknown or beyond 100 hours.
std::string duration_text(double seconds);

// A count for people: as it is below 1000, else three or four figures and
// k, M, G, T or P ("14.9M", "200.0M", "1.0k").
std::string count_text(double count);

// One progress line, without a line end: "14.9M/200.0M pairs (7.5%),
// 15.3M pairs/s, 0:12 left". With a `width`, at most that many bytes (all
// ASCII): the fields that fit, dropped from the right, or the first one cut
// to the width; 0 is no limit.
std::string progress_text(uint64_t done, uint64_t total, double seconds, size_t width = 0);

}  // namespace kestravin
