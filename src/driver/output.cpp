#include "output.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>

namespace kestravin {

namespace {
constexpr size_t block_size = size_t{1} << 20;
}

bool edge_output::open(const std::string& path, std::string& error) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = "can't write " + path + ": " + std::strerror(errno);
    return false;
  }
  pending_.reserve(block_size * 2);
  return true;
}

// pending_ and then every piece, with as few system calls as may be.
bool edge_output::write_locked(const std::vector<std::string>& pieces) {
  if (errno_) return false;
  std::vector<iovec> parts;
  parts.reserve(pieces.size() + 1);
  parts.push_back({pending_.data(), pending_.size()});
  for (const auto& piece : pieces)
    if (!piece.empty()) parts.push_back({const_cast<char*>(piece.data()), piece.size()});
  size_t at = 0;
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
      return false;
    }
    size_t left = static_cast<size_t>(done);
    while (left) {
      const size_t take = std::min(left, parts[at].iov_len);
      parts[at].iov_base = static_cast<char*>(parts[at].iov_base) + take;
      parts[at].iov_len -= take;
      left -= take;
      if (parts[at].iov_len == 0) ++at;
    }
  }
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
    if (::close(fd_) != 0 && ok) {
      errno_ = errno;
      ok = false;
    }
    fd_ = -1;
  }
  if (!ok) error = "can't write " + path_ + ": " + std::strerror(errno_);
  return ok;
}

bool edge_output::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errno_ != 0;
}

std::string edge_output::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return "can't write " + path_ + ": " + std::strerror(errno_);
}

}  // namespace kestravin
