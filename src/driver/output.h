// The edge list on disk. Lines reach the file in blocks that end at a line
// boundary. Blocks go out when the buffer fills and at least once a second
// while lines wait.
//
// What the file holds when the run ends early: after a failed write it is
// cut back to its last whole line; after a stop signal (see signals.h) to
// the end of the last block written in full. Only SIGKILL or a crash can
// leave part of a line at its end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <sys/uio.h>
#include <string>
#include <vector>

namespace kestravin {

class edge_output {
 public:
  // Creates or truncates `path`; on failure returns false with `error` set.
  bool open(const std::string& path, std::string& error);
  // Takes over `fd`, open for writing on `path`, whose first `keep` bytes
  // are whole lines to keep; what lies beyond them is cut off.
  bool adopt(int fd, const std::string& path, int64_t keep, std::string& error);
  // Appends pieces of whole lines, in order; once they fill a block they are
  // written, straight from the pieces. Returns false once a write has failed.
  bool append(const std::vector<std::string>& pieces);
  // Writes what is pending and closes the file.
  bool finish(std::string& error);
  // Writes pending lines if the oldest has waited for `age`.
  void flush_if_older(std::chrono::steady_clock::duration age);
  bool failed() const;
  std::string failure() const;

  // For the thread that takes a stop signal: no write starts from now on,
  // and a regular file is cut back to its last whole line once the writes
  // in progress are over. Takes no lock, so a write blocked on a full pipe
  // cannot hold the signal back.
  void stop_writing();

 private:
  // Writes what is pending, then `pieces`.
  bool write_locked(const std::vector<std::string>& pieces);
  // After a failed write of `parts` of which `done` bytes got out: cut the
  // file back to the end of the last whole line.
  void cut_to_whole_line(const std::vector<iovec>& parts, size_t done);

  mutable std::mutex mutex_;
  int fd_ = -1;
  bool regular_ = false;  // a regular file, which can be cut back
  std::string path_;
  std::string pending_;
  std::chrono::steady_clock::time_point oldest_{};
  int errno_ = 0;
  // The file's length up to the end of the last block written in full: a
  // prefix of whole lines.
  std::atomic<int64_t> whole_{0};
  // Writes under way, and whether a stop signal has come: a writer counts
  // itself in before it looks at stopping_, so the signal thread, which
  // sets stopping_ before it waits for the count to drop to zero, never
  // cuts the file while a write can still land after the cut.
  std::atomic<int> writing_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> closed_{false};
};

}  // namespace kestravin
