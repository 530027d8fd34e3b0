// The edge list on disk. Lines reach the file in blocks that end at a line
// boundary, so whenever the process stops the file holds a prefix of whole
// lines. Blocks go out when the buffer fills and at least once a second
// while lines wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestravin {

class edge_output {
 public:
  // Creates or truncates `path`; on failure returns false with `error` set.
  bool open(const std::string& path, std::string& error);
  // Appends pieces of whole lines, in order; once they fill a block they are
  // written, straight from the pieces. Returns false once a write has failed.
  bool append(const std::vector<std::string>& pieces);
  // Writes what is pending and closes the file.
  bool finish(std::string& error);
  // Writes pending lines if the oldest has waited for `age`.
  void flush_if_older(std::chrono::steady_clock::duration age);
  bool failed() const;
  std::string failure() const;

  // Held around every write(2): whoever holds it knows no block is half out.
  std::mutex& write_lock() { return mutex_; }

 private:
  // Writes what is pending, then `pieces`.
  bool write_locked(const std::vector<std::string>& pieces);

  mutable std::mutex mutex_;
  int fd_ = -1;
  std::string path_;
  std::string pending_;
  std::chrono::steady_clock::time_point oldest_{};
  int errno_ = 0;
};

}  // namespace kestravin
