// Text copied into a file through shared mappings of it. On tmpfs a write
// call holds the file's lock while it finds pages and copies into them, so
// threads writing one file take turns; page faults in a mapping do not, so
// the copies of many threads run side by side.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace kestravin {

// Whether `fd` is a file in memory (tmpfs), where mapped copies pay.
bool in_memory_file(int fd);

// A second descriptor of the file `fd` is open on, for reading and writing
// (a shared writable mapping needs both), or -1. The edge list itself is
// opened for writing only, so that a file one may write but not read is
// still written.
int open_to_map(int fd);

// The file is mapped in large windows, each once, and a window is unmapped
// once every byte of it has been copied in: few mapping calls (a mapping
// per block made the threads' page faults wait for each other's mapping
// calls, and took away most of the gain).
class mapped_file {
 public:
  // `window_bytes`: what a mapping covers, a multiple of the page size. 16 MiB:
  // a mapping call for every 16 blocks, and what a window holds counts in
  // the process's resident size while it is mapped.
  explicit mapped_file(int fd, int64_t window_bytes = int64_t{1} << 24) : fd_(fd), window_(window_bytes) {}
  ~mapped_file() { unmap_all(); }
  mapped_file(const mapped_file&) = delete;
  mapped_file& operator=(const mapped_file&) = delete;

  // Copies `parts`, `size` bytes in all, to `offset`; the file must reach
  // past them. Returns false if the file could not be mapped or a page
  // could not be had (a full file system raises SIGBUS, which is caught);
  // the caller then writes the bytes with write calls, which meet the error
  // themselves and report it. Any thread; the ranges must not overlap.
  bool copy(const std::vector<iovec>& parts, int64_t offset, size_t size);
  // Before the file is cut back or closed, with no copy under way.
  void unmap_all();

 private:
  struct window {
    char* base = nullptr;
    int64_t filled = 0;  // bytes copied in
  };
  // The window from `start` on, mapped if it was not; nullptr if it
  // cannot be.
  char* window_at(int64_t start);
  // Counts `bytes` as copied into the window at `start`, unmapping it
  // once it is full.
  void filled(int64_t start, int64_t bytes);

  int fd_;
  int64_t window_;
  std::mutex mutex_;
  std::map<int64_t, window> windows_;  // by their offset in the file
};

}  // namespace kestravin
