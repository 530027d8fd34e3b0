#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

namespace kestravin {

namespace {
constexpr size_t block_size = size_t{1} << 20;

std::string write_error(const std::string& path, int error) {
  return "can't write " + path + ": " + std::strerror(error);
}

// A writer that finds a stop signal under way: the signal thread ends the
// process in a moment, and nothing more may reach the file.
[[noreturn]] void wait_for_the_end() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
}  // namespace

bool edge_output::open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = write_error(path, errno);
    return false;
  }
  return adopt(fd, path, 0, error);
}

bool edge_output::adopt(int fd, const std::string& path, int64_t keep, std::string& error) {
  path_ = path;
  fd_ = fd;
  struct stat st;
  regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular_ &&
      (::ftruncate(fd, static_cast<off_t>(keep)) != 0 || ::lseek(fd, static_cast<off_t>(keep), SEEK_SET) < 0)) {
    error = write_error(path, errno);
    return false;
  }
  whole_ = keep;
  pending_.reserve(block_size * 2);
  return true;
}

void edge_output::cut_to_whole_line(const std::vector<iovec>& parts, size_t done) {
  if (!regular_) return;
  // The last line feed among the bytes that got out, if any did.
  size_t keep = 0, seen = 0;
  for (const auto& part : parts) {
    if (seen >= done) break;
    const size_t here = std::min(part.iov_len, done - seen);
    const char* base = static_cast<const char*>(part.iov_base);
    for (size_t k = here; k > 0; --k)
      if (base[k - 1] == '\n') {
        keep = seen + k;
        break;
      }
    seen += here;
  }
  if (::ftruncate(fd_, static_cast<off_t>(whole_ + static_cast<int64_t>(keep))) != 0) {
    // Nothing better to leave: the write's own error is the one to report.
  }
}

// pending_ and then every piece, with as few system calls as may be.
bool edge_output::write_locked(const std::vector<std::string>& pieces) {
  if (errno_) return false;
  std::vector<iovec> parts;
  parts.reserve(pieces.size() + 1);
  if (!pending_.empty()) parts.push_back({pending_.data(), pending_.size()});
  for (const auto& piece : pieces)
    if (!piece.empty()) parts.push_back({const_cast<char*>(piece.data()), piece.size()});
  if (parts.empty()) return true;
  const std::vector<iovec> block = parts;
  size_t total = 0;
  for (const auto& part : parts) total += part.iov_len;

  ++writing_;
  if (stopping_) {
    --writing_;
    wait_for_the_end();
  }
  size_t at = 0, done_bytes = 0;
  while (at < parts.size()) {
    if (parts[at].iov_len == 0) {
      ++at;
      continue;
    }
    const int count = static_cast<int>(std::min<size_t>(parts.size() - at, IOV_MAX));
    const ssize_t done = ::writev(fd_, parts.data() + at, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      errno_ = done < 0 ? errno : ENOSPC;
      cut_to_whole_line(block, done_bytes);
      --writing_;
      return false;
    }
    size_t left = static_cast<size_t>(done);
    done_bytes += left;
    while (left) {
      const size_t take = std::min(left, parts[at].iov_len);
      parts[at].iov_base = static_cast<char*>(parts[at].iov_base) + take;
      parts[at].iov_len -= take;
      left -= take;
      if (parts[at].iov_len == 0) ++at;
    }
  }
  whole_ += static_cast<int64_t>(total);
  --writing_;
  pending_.clear();
  return true;
}

bool edge_output::append(const std::vector<std::string>& pieces) {
  size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  if (total == 0) return !failed();
  std::lock_guard<std::mutex> lock(mutex_);
  if (errno_) return false;
  if (pending_.empty()) oldest_ = std::chrono::steady_clock::now();
  if (pending_.size() + total < block_size) {
    for (const auto& piece : pieces) pending_ += piece;
    return true;
  }
  return write_locked(pieces);
}

void edge_output::flush_if_older(std::chrono::steady_clock::duration age) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pending_.empty() && std::chrono::steady_clock::now() - oldest_ >= age) write_locked({});
}

bool edge_output::finish(std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool ok = write_locked({});
  if (fd_ >= 0) {
    // Closed under the same count as a write, so that a stop signal never
    // cuts a descriptor that may already name another file.
    ++writing_;
    if (stopping_) {
      --writing_;
      wait_for_the_end();
    }
    closed_ = true;
    if (::close(fd_) != 0 && ok) {
      errno_ = errno;
      ok = false;
    }
    fd_ = -1;
    --writing_;
  }
  if (!ok) error = write_error(path_, errno_);
  return ok;
}

void edge_output::stop_writing() {
  stopping_ = true;
  if (!regular_) return;  // a pipe or a device: what is out is out
  while (writing_ != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!closed_ && ::ftruncate(fd_, static_cast<off_t>(whole_.load())) != 0) {
    // The file stays as it is; the signal still ends the run.
  }
}

bool edge_output::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errno_ != 0;
}

std::string edge_output::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return write_error(path_, errno_);
}

}  // namespace kestravin
