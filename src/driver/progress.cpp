#include "progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "memory.h"
#include "output.h"

namespace kestravin {

namespace {
using clock_type = std::chrono::steady_clock;
}

std::string duration_text(double seconds) {
  if (!(seconds >= 0) || seconds > 359999) return "--:--";
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

ticker::ticker(const std::atomic<uint64_t>& done, uint64_t total, edge_output& out, bool show)
    : done_(done), total_(total), out_(out), show_(show) {
  thread_ = start_thread(&ticker::run, this);
}

ticker::~ticker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Every 100 ms: pending lines older than a second are flushed (so a killed
// run loses at most about a second of edges); the progress line appears
// after the first second and is redrawn at most every 400 ms, quick enough
// to look live and slow enough to cost nothing.
void ticker::run() {
  // An exception leaving this thread would abort the process; memory that
  // runs out here ends the run as it does anywhere else.
  try {
    loop();
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

void ticker::loop() {
  const auto start = clock_type::now();
  auto last_shown = start;
  bool shown = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished_; })) break;
    }
    out_.flush_if_older(std::chrono::seconds(1));
    const auto now = clock_type::now();
    if (!show_ || now - start < std::chrono::seconds(1) || now - last_shown < std::chrono::milliseconds(400))
      continue;
    last_shown = now;
    const uint64_t done = done_;
    const double elapsed = std::chrono::duration<double>(now - start).count();
    const double rate = static_cast<double>(done) / elapsed;
    const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : -1;
    char line[200];
    std::snprintf(line, sizeof line, "\r%llu/%llu pairs (%.1f%%), %.3g pairs/s, %s left\033[K",
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                  total_ ? 100.0 * static_cast<double>(done) / static_cast<double>(total_) : 100.0, rate,
                  duration_text(left).c_str());
    if (::write(STDERR_FILENO, line, std::strlen(line)) < 0) show_ = false;
    shown = true;
  }
  if (shown && ::write(STDERR_FILENO, "\r\033[K", 4) < 0) {
  }
}

}  // namespace kestravin
