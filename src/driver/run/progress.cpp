#include "driver/run/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "driver/io/memory.h"
#include "driver/run/stats.h"

namespace kestravin {

namespace {

using clock_type = std::chrono::steady_clock;

// A log line at most this often: a long run leaves a few hundred lines a
// day, enough to see it move and to estimate its end. Tests shorten it.
std::chrono::milliseconds log_interval() {
  if (const char* text = std::getenv("KESTRAVIN_PROGRESS_INTERVAL_MS")) {
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (end != text && *end == 0 && ms > 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(30);
}

// When the first log line is due at the latest.
constexpr std::chrono::milliseconds first_log{2000};

// Standard error may be gone (a closed pipe): progress then just stops.
bool to_stderr(const std::string& text) { return ::write(STDERR_FILENO, text.data(), text.size()) >= 0; }

// Room for the terminal line: one column short of the terminal's width, as
// a line reaching the last column wraps on some terminals, and every redraw
// of a wrapped line leaves a row behind. Asked before each redraw, so a
// resized window is followed; 0 (no limit) when the terminal does not say.
size_t line_room() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 0;
  return size.ws_col > 1 ? size.ws_col - 1u : 1u;
}

}  // namespace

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

std::string count_text(double count) {
  char buf[32];
  if (!(count >= 0)) return "?";
  if (count < 999.5) {
    std::snprintf(buf, sizeof buf, "%.0f", count);
    return buf;
  }
  static const char units[] = "kMGTP";
  double scaled = count / 1000;
  int unit = 0;
  // Move up while the figure, as printed to one decimal, would reach 1000.
  while (unit < 4 && scaled >= 999.95) {
    scaled /= 1000;
    ++unit;
  }
  std::snprintf(buf, sizeof buf, "%.1f%c", scaled, units[unit]);
  return buf;
}

std::string progress_text(uint64_t done, uint64_t total, double seconds, size_t width) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const double left = rate > 0 ? static_cast<double>(total - done) / rate : -1;
  char percent[16];
  std::snprintf(percent, sizeof percent, "%.1f%%",
                total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0);
  // Most telling first, so that a narrow terminal keeps what matters.
  const std::string fields[] = {
      count_text(static_cast<double>(done)) + "/" + count_text(static_cast<double>(total)) + " pairs",
      std::string(" (") + percent + ")",
      ", " + count_text(rate) + " pairs/s",
      ", " + duration_text(left) + " left",
  };
  std::string text;
  for (const auto& field : fields) {
    if (width && text.size() + field.size() > width) break;
    text += field;
  }
  if (text.empty()) text = fields[0].substr(0, width);
  return text;
}

progress_kind progress_for(bool quiet, bool log) {
  if (quiet) return progress_kind::none;
  if (log) return progress_kind::log;
  return ::isatty(STDERR_FILENO) ? progress_kind::terminal : progress_kind::none;
}

ticker::ticker(const std::atomic<uint64_t>& done, uint64_t total, const run_tally& tally, progress_kind kind)
    : done_(done), total_(total), tally_(tally), kind_(kind), log_every_(log_interval()), start_(clock_type::now()) {
  if (kind_ != progress_kind::none) thread_ = start_thread(&ticker::run, this);
}

void ticker::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (shown_) {
    to_stderr("\r\033[K");
    shown_ = false;
  }
}

ticker::~ticker() { stop(); }

void ticker::finished() {
  stop();
  if (kind_ != progress_kind::log) return;
  const double seconds = std::chrono::duration<double>(clock_type::now() - start_).count();
  const run_tally& t = tally_;
  const uint64_t done = done_;
  to_stderr("finished: " + count_text(static_cast<double>(done)) + " pairs, " +
      count_text(static_cast<double>(t.same_edges + t.diff_edges)) + " edges in " + duration_text(seconds) +
      ", " + count_text(seconds > 0 ? static_cast<double>(done) / seconds : 0) + " pairs/s\n");
}

void ticker::run() {
  // An exception leaving this thread would abort the process; memory that
  // runs out here ends the run as it does anywhere else.
  try {
    loop();
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

// The terminal line appears after the first second and is redrawn at most
// every 400 ms, quick enough to look live and slow enough to cost nothing.
// The first log line comes after 2 s (or the interval, when that is
// shorter), then one every interval: a job of a few seconds, such as a
// cluster's part, still leaves its rate and time left in its log, and a
// run of less than 2 s only its totals.
void ticker::loop() {
  auto last_shown = start_;
  if (kind_ == progress_kind::log) last_shown -= log_every_ - std::min<std::chrono::milliseconds>(log_every_, first_log);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished_; })) break;
    }
    const auto now = clock_type::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (kind_ == progress_kind::terminal) {
      if (now - start_ < std::chrono::seconds(1) || now - last_shown < std::chrono::milliseconds(400)) continue;
      last_shown = now;
      if (!to_stderr("\r" + progress_text(done_, total_, seconds, line_room()) + "\033[K")) kind_ = progress_kind::none;
      shown_ = true;
    } else if (kind_ == progress_kind::log) {
      if (now - last_shown < log_every_) continue;
      last_shown = now;
      if (!to_stderr(progress_text(done_, total_, seconds) + "\n")) kind_ = progress_kind::none;
    }
  }
}

}  // namespace kestravin
