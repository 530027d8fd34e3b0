#include "driver/io/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <thread>

#include "driver/io/memory.h"
#include "driver/io/messages.h"

namespace kestravin {

struct edge_output::block {
  int64_t index = 0;
  int64_t offset = 0;  // where it goes in the file
  size_t size = 0;     // bytes of text
  std::vector<std::string> rows;
  std::string coded;  // compressed
};

void edge_output::block_done::operator()(block* b) const { delete b; }

namespace {

// About a megabyte of text a block: few system calls, little memory, and
// members (frames) large enough to compress well.
constexpr size_t block_text_size = size_t{1} << 20;
// Blocks sealed but not yet written before the rows wait for them.
constexpr int64_t max_unwritten = 32;

// A writer that finds a stop signal under way: the signal thread ends the
// process in a moment, and nothing more may reach the file.
[[noreturn]] void wait_for_the_end() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The bytes of a block as pieces for writev: its rows, or its members.
std::vector<iovec> pieces_of(const std::vector<std::string>& rows, const std::string& coded, bool plain) {
  std::vector<iovec> parts;
  if (plain) {
    parts.reserve(rows.size());
    for (const auto& row : rows)
      if (!row.empty()) parts.push_back({const_cast<char*>(row.data()), row.size()});
  } else if (!coded.empty()) {
    parts.push_back({const_cast<char*>(coded.data()), coded.size()});
  }
  return parts;
}

// Drops `done` bytes from the front of `parts` (from `at` on).
void advance(std::vector<iovec>& parts, size_t& at, size_t done) {
  while (done) {
    const size_t take = std::min(done, parts[at].iov_len);
    parts[at].iov_base = static_cast<char*>(parts[at].iov_base) + take;
    parts[at].iov_len -= take;
    done -= take;
    if (parts[at].iov_len == 0) ++at;
  }
}

// Just past the last line feed among the first `done` bytes of the rows.
size_t last_line_end(const std::vector<std::string>& rows, size_t done) {
  size_t keep = 0, seen = 0;
  for (const auto& row : rows) {
    if (seen >= done) break;
    const size_t here = std::min(row.size(), done - seen);
    const size_t lf = here ? row.rfind('\n', here - 1) : std::string::npos;
    if (lf != std::string::npos) keep = seen + lf + 1;
    seen += row.size();
  }
  return keep;
}

}  // namespace

bool edge_output::open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = cannot_write(path, errno);
    return false;
  }
  return adopt(fd, path, 0, error);
}

bool edge_output::adopt(int fd, const std::string& path, int64_t keep, std::string& error,
                        const content_digest* kept) {
  path_ = path;
  fd_ = fd;
  codec_ = codec_for(path);
  struct stat st;
  regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  direct_ = regular_ && codec_ == codec::plain;
  // A file already as long as what is kept is not truncated at all: a
  // finished run resumed leaves its file untouched.
  if (regular_ && ((st.st_size != keep && ::ftruncate(fd, static_cast<off_t>(keep)) != 0) ||
                   ::lseek(fd, static_cast<off_t>(keep), SEEK_SET) < 0)) {
    error = cannot_write(path, errno);
    return false;
  }
  next_offset_ = position_ = text_ = keep;
  whole_ = keep;
  sealed_digest_ = kept ? *kept : content_digest();
  whole_digest_ = sealed_digest_.hex();
  digest_bytes_ = keep;
  reported_ = keep;  // the record written as the run starts says as much
  return true;
}

edge_output::sealed edge_output::seal_locked(bool even_empty) {
  if (!filling_ && even_empty) filling_.reset(new block);
  if (!filling_ || (filling_->size == 0 && !even_empty)) return nullptr;
  sealed b(filling_.release());
  b->index = next_index_++;
  b->offset = next_offset_;
  next_offset_ += static_cast<int64_t>(b->size);
  std::lock_guard<std::mutex> lock(done_mutex_);
  ++unwritten_;
  return b;
}

edge_output::sealed edge_output::add_row(std::string&& lines) {
  if (lines.empty()) return nullptr;
  std::lock_guard<std::mutex> lock(fill_mutex_);
  if (!filling_) {
    filling_.reset(new block);
    oldest_ = std::chrono::steady_clock::now();
  }
  filling_->size += lines.size();
  text_ += static_cast<int64_t>(lines.size());
  filling_->rows.push_back(std::move(lines));
  return filling_->size >= block_text_size ? seal_locked() : nullptr;
}

// Writes every piece, at `offset` (pwritev) or, when it is negative, at the
// file's position (writev); returns the bytes written, with `error` set when
// that is short.
size_t edge_output::write_pieces(std::vector<iovec> parts, off_t offset, int& error) {
  size_t at = 0, total = 0;
  while (at < parts.size()) {
    const int count = static_cast<int>(std::min<size_t>(parts.size() - at, IOV_MAX));
    enter_write();
    const ssize_t done = offset < 0 ? ::writev(fd_, parts.data() + at, count)
                                    : ::pwritev(fd_, parts.data() + at, count, offset + static_cast<off_t>(total));
    const int why = errno;
    --writing_;
    if (done < 0 && why == EINTR) continue;
    if (done <= 0) {
      error = done < 0 ? why : ENOSPC;
      return total;
    }
    total += static_cast<size_t>(done);
    advance(parts, at, static_cast<size_t>(done));
  }
  return total;
}

// Counted while it touches the descriptor, so that a stop signal waits for
// it; once a stop is under way it never starts.
void edge_output::enter_write() {
  ++writing_;
  if (stopping_) {
    --writing_;
    wait_for_the_end();
  }
}

void edge_output::record_failure_locked(const block& b, int error, size_t done) {
  if (b.index >= failed_block_) return;
  failed_block_ = b.index;
  errno_ = error;
  // Plain text keeps its whole lines; of a member only a whole one counts.
  failed_cut_ = b.offset + static_cast<int64_t>(codec_ == codec::plain ? last_line_end(b.rows, done) : 0);
}

// A block written whole waits here, its text kept, until every block
// before it is too; then the thread that completed the next one in order
// digests the run of them (the edge list's digest is of its bytes in order)
// outside the lock, while the other threads go on. Blocks kept count as
// unwritten, so that memory stays bounded as it was.
void edge_output::completed(sealed b, bool complete) {
  std::unique_lock<std::mutex> lock(done_mutex_);
  if (!complete || b->index > failed_block_) {
    // Nothing after a failed block is ever in order: what waits beyond it
    // is dropped.
    --unwritten_;
    for (auto it = done_ahead_.upper_bound(failed_block_); it != done_ahead_.end(); it = done_ahead_.erase(it))
      --unwritten_;
    room_.notify_all();
    return;
  }
  done_ahead_[b->index] = std::move(b);
  if (digesting_) return;  // that thread takes this one too
  digesting_ = true;
  for (;;) {
    std::vector<sealed> run;
    for (auto it = done_ahead_.find(next_in_order_); it != done_ahead_.end();
         it = done_ahead_.find(next_in_order_ + static_cast<int64_t>(run.size()))) {
      run.push_back(std::move(it->second));
      done_ahead_.erase(it);
    }
    if (run.empty()) break;
    lock.unlock();
    if (codec_ == codec::plain)
      for (const auto& done : run)
        for (const auto& row : done->rows) sealed_digest_.add(row.data(), row.size());
    std::string digest = sealed_digest_.hex();
    const int64_t end = run.back()->offset + static_cast<int64_t>(run.back()->size);
    const auto count = static_cast<int64_t>(run.size());
    run.clear();  // the text, freed outside the lock
    lock.lock();
    whole_ = digest_bytes_ = end;
    whole_digest_ = std::move(digest);
    next_in_order_ += count;
    unwritten_ -= count;
    room_.notify_all();
  }
  digesting_ = false;
}

void edge_output::write(sealed b) {
  if (!b) return;
  if (codec_ != codec::plain && !failed()) {
    if (!compress_block(codec_, b->rows, b->size, b->coded)) out_of_memory();
    std::vector<std::string>().swap(b->rows);
  }
  if (!direct_) return write_ordered(std::move(b));
  bool complete = false;
  if (b->index < failed_block_) {
    int error = 0;
    const size_t done = write_pieces(pieces_of(b->rows, b->coded, true), static_cast<off_t>(b->offset), error);
    complete = error == 0;
    if (!complete) {
      std::lock_guard<std::mutex> lock(done_mutex_);
      record_failure_locked(*b, error, done);
    }
  }
  completed(std::move(b), complete);
}

// Blocks in order: whoever brings the next one writes it, and every one
// after it that is ready by then; the others leave theirs and go on.
void edge_output::write_ordered(sealed b) {
  std::unique_lock<std::mutex> lock(done_mutex_);
  if (failed()) {
    --unwritten_;
    room_.notify_all();
    return;
  }
  ready_[b->index] = std::move(b);
  if (ordered_writer_) return;
  ordered_writer_ = true;
  for (auto it = ready_.find(next_in_order_); it != ready_.end(); it = ready_.find(next_in_order_)) {
    sealed next = std::move(it->second);
    ready_.erase(it);
    lock.unlock();
    int error = 0;
    next->offset = position_;
    const size_t done = write_pieces(pieces_of(next->rows, next->coded, codec_ == codec::plain), -1, error);
    position_ += static_cast<int64_t>(done);
    std::string digest;
    if (!error && codec_ == codec::plain) {
      // The only writer now, in order: the digest follows the bytes.
      for (const auto& row : next->rows) sealed_digest_.add(row.data(), row.size());
      digest = sealed_digest_.hex();
    }
    lock.lock();
    --unwritten_;
    if (error) {
      record_failure_locked(*next, error, done);
      unwritten_ -= static_cast<int64_t>(ready_.size());
      ready_.clear();
      room_.notify_all();
      break;
    }
    whole_ = digest_bytes_ = position_;
    whole_digest_ = std::move(digest);
    ++next_in_order_;
    room_.notify_all();
  }
  ordered_writer_ = false;
}

void edge_output::wait_for_room() {
  std::unique_lock<std::mutex> lock(done_mutex_);
  room_.wait(lock, [&] { return unwritten_ < max_unwritten || failed(); });
}

void edge_output::flush_if_older(std::chrono::steady_clock::duration age) {
  // Compressed blocks end where the text says, never where the clock does,
  // so that the bytes are the same in every run.
  if (codec_ != codec::plain) return;
  sealed b;
  {
    std::lock_guard<std::mutex> lock(fill_mutex_);
    if (filling_ && std::chrono::steady_clock::now() - oldest_ >= age) b = seal_locked();
  }
  write(std::move(b));
}

edge_output::checkpoint edge_output::last_checkpoint() const {
  std::lock_guard<std::mutex> lock(done_mutex_);
  return {digest_bytes_, whole_digest_};
}

void edge_output::report_checkpoint() {
  if (!report_ || !direct_) return;
  const checkpoint now = last_checkpoint();
  const auto clock = std::chrono::steady_clock::now();
  // The first at once, so that a run killed early has one; then at most
  // one rewrite of the record a second.
  const bool first = reported_at_ == std::chrono::steady_clock::time_point{};
  if (now.bytes == reported_ || (!first && clock - reported_at_ < std::chrono::seconds(1))) return;
  report_(now);
  reported_ = now.bytes;
  reported_at_ = clock;
}

edge_output::flusher::flusher(edge_output& out) : out_(out) { thread_ = start_thread(&flusher::run, this); }

edge_output::flusher::~flusher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void edge_output::flusher::run() {
  // An exception leaving this thread would abort the process; memory that
  // runs out here ends the run as it does anywhere else.
  try {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping_; })) return;
      }
      out_.flush_if_older(std::chrono::seconds(1));
      out_.report_checkpoint();
    }
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

bool edge_output::finish(std::string& error) {
  sealed last;
  {
    std::lock_guard<std::mutex> lock(fill_mutex_);
    // An edge list without edges is still one (empty) member.
    last = seal_locked(codec_ != codec::plain && next_index_ == 0);
  }
  write(std::move(last));
  std::unique_lock<std::mutex> lock(done_mutex_);
  room_.wait(lock, [&] { return unwritten_ == 0; });
  bool ok = !failed();
  if (fd_ >= 0) {
    // Cut back and closed under the same count as a write, so that a stop
    // signal never cuts a descriptor that may already name another file.
    enter_write();
    if (!ok && regular_) {
      const int64_t cut = next_in_order_ == failed_block_ ? failed_cut_ : whole_.load();
      whole_ = cut;
      if (::ftruncate(fd_, static_cast<off_t>(cut)) != 0) {
        // The write's own error is the one to report.
      }
    }
    closed_ = true;
    if (::close(fd_) != 0 && ok) {
      errno_ = errno;
      failed_block_ = next_index_;
      ok = false;
    }
    fd_ = -1;
    --writing_;
  }
  if (!ok) error = cannot_write(path_, errno_);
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

}  // namespace kestravin
