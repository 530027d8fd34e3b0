#include "mapped_copy.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace kestravin {

namespace {

constexpr long tmpfs_magic = 0x01021994;  // TMPFS_MAGIC, linux/magic.h

// The copy under way on this thread: where SIGBUS returns to, and the
// bytes a fault must fall in to be ours.
struct copy_guard {
  sigjmp_buf back;
  char* from = nullptr;
  char* to = nullptr;
};
thread_local copy_guard* current = nullptr;
struct sigaction earlier;

void on_bus_error(int sig, siginfo_t* info, void* context) {
  copy_guard* g = current;
  char* at = static_cast<char*>(info->si_addr);
  if (g && at >= g->from && at < g->to) siglongjmp(g->back, 1);
  // Not a fault of a copy: what would have happened without us.
  if (earlier.sa_flags & SA_SIGINFO) {
    if (earlier.sa_sigaction) return earlier.sa_sigaction(sig, info, context);
  } else if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
    return earlier.sa_handler(sig);
  }
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

void catch_bus_errors() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction act {};
    act.sa_sigaction = on_bus_error;
    act.sa_flags = SA_SIGINFO;
    sigemptyset(&act.sa_mask);
    ::sigaction(SIGBUS, &act, &earlier);
  });
}

// Copies `size` bytes of `parts`, from piece `at`, byte `skip` of it on, to
// `to`. Moves (at, skip) past them.
void copy_pieces(char* to, size_t size, const std::vector<iovec>& parts, size_t& at, size_t& skip) {
  while (size) {
    const size_t take = std::min(size, parts[at].iov_len - skip);
    std::memcpy(to, static_cast<const char*>(parts[at].iov_base) + skip, take);
    to += take;
    size -= take;
    skip += take;
    if (skip == parts[at].iov_len) {
      ++at;
      skip = 0;
    }
  }
}

// copy_pieces, false if a page could not be had.
bool guarded_copy(char* to, size_t size, const std::vector<iovec>& parts, size_t& at, size_t& skip) {
  // Only what lives in memory is read after a jump back.
  copy_guard guard;
  guard.from = to;
  guard.to = to + size;
  // volatile: read again after a jump back from the signal handler.
  volatile bool copied = false;
  if (sigsetjmp(guard.back, 1) == 0) {
    current = &guard;
    copy_pieces(guard.from, static_cast<size_t>(guard.to - guard.from), parts, at, skip);
    copied = true;
  }
  current = nullptr;
  return copied;
}

}  // namespace

bool in_memory_file(int fd) {
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == tmpfs_magic;
}

int open_to_map(int fd) {
  const int again = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
  if (again < 0) return -1;
  struct stat was, is;
  if (::fstat(fd, &was) == 0 && ::fstat(again, &is) == 0 && was.st_dev == is.st_dev && was.st_ino == is.st_ino)
    return again;
  ::close(again);
  return -1;
}

char* mapped_file::window_at(int64_t start) {
  std::lock_guard<std::mutex> lock(mutex_);
  window& w = windows_[start];
  if (!w.base) {
    void* map = ::mmap(nullptr, static_cast<size_t>(window_), PROT_WRITE, MAP_SHARED, fd_,
                       static_cast<off_t>(start));
    if (map == MAP_FAILED) {
      windows_.erase(start);
      return nullptr;
    }
    w.base = static_cast<char*>(map);
  }
  return w.base;
}

void mapped_file::filled(int64_t start, int64_t bytes) {
  char* unmap = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = windows_.find(start);
    it->second.filled += bytes;
    if (it->second.filled < window_) return;
    unmap = it->second.base;
    windows_.erase(it);
  }
  ::munmap(unmap, static_cast<size_t>(window_));
}

bool mapped_file::copy(const std::vector<iovec>& parts, int64_t offset, size_t size) {
  catch_bus_errors();
  size_t at = 0, skip = 0;
  while (size) {
    const int64_t start = offset / window_ * window_;
    const size_t here = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), start + window_ - offset));
    char* base = window_at(start);
    if (!base || !guarded_copy(base + (offset - start), here, parts, at, skip)) return false;
    filled(start, static_cast<int64_t>(here));
    offset += static_cast<int64_t>(here);
    size -= here;
  }
  return true;
}

void mapped_file::unmap_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [start, w] : windows_) ::munmap(w.base, static_cast<size_t>(window_));
  windows_.clear();
}

}  // namespace kestravin
