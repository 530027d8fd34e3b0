// The edge list on disk. Rows of text come in, in row order, and are
// gathered into blocks of about a megabyte that end at a row boundary;
// where a block's text ends depends on the rows alone, never on threads or
// timing. Blocks are then written by whichever thread sealed them:
//
// - plain text to a regular file goes straight to its place (pwrite): a
//   block's offset is the size of the text before it, known when it is
//   sealed, so threads write at once without waiting for each other;
// - .gz and .zst output compresses each block on its own thread into a gzip
//   member or a zstd frame, and those are written in order;
// - a pipe or a device is written in order, block after block.
//
// Plain blocks also go out once the oldest of their lines has waited a
// second (that moves no byte: the text and its offsets stay the same).
//
// What the file holds when the run ends early: after a failed write it is
// cut back to the end of its last whole line before which everything is
// complete (compressed: its last whole member); after a stop signal (see
// signals.h) to the end of the last block before which every block is
// complete. Only SIGKILL or a crash leaves more: blocks written ahead of
// ones still missing (NUL bytes), or a part of a block at the end.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/io/compress.h"
#include "driver/io/digest.h"

namespace kestravin {

class edge_output {
 public:
  // A sealed block of rows.
  struct block;
  struct block_done {
    void operator()(block* b) const;
  };
  using sealed = std::unique_ptr<block, block_done>;

  // Creates or truncates `path`; on failure returns false with `error` set.
  bool open(const std::string& path, std::string& error);
  // Takes over `fd`, open for writing on `path`, whose first `keep` bytes
  // are whole lines to keep, with digest `kept` (given for plain text); what
  // lies beyond them is cut off.
  bool adopt(int fd, const std::string& path, int64_t keep, std::string& error,
             const content_digest* kept = nullptr);

  // A prefix of the edge list that is on disk and ends at a row boundary:
  // its length and its digest. Plain text only, where the file is the text.
  struct checkpoint {
    int64_t bytes = 0;
    std::string digest;
  };
  checkpoint last_checkpoint() const;
  // Called from the flusher (see below) with each newer checkpoint, at
  // once for the first and then about once a second: the run record is
  // rewritten there. Set before the flusher starts.
  void on_checkpoint(std::function<void(const checkpoint&)> report) { report_ = std::move(report); }

  // Takes the next row's lines (the caller keeps rows in order and calls
  // this from one thread at a time). When they complete a block, returns
  // it, for the caller to write() once it holds no lock.
  sealed add_row(std::string&& lines);
  // Compresses a sealed block if need be and writes it. Any thread.
  void write(sealed b);
  // Waits while many blocks are sealed but not written yet (a slow disk or
  // a full pipe), so that memory stays bounded.
  void wait_for_room();

  // Writes what is left and closes the file; after a failed write cuts the
  // file back (see above) and sets `error`.
  bool finish(std::string& error);
  // While one lives, a thread looks every 100 ms for plain lines that have
  // waited a second and writes them, so that a run killed outright loses
  // at most about a second of edges.
  class flusher {
   public:
    explicit flusher(edge_output& out);
    ~flusher();
    flusher(const flusher&) = delete;
    flusher& operator=(const flusher&) = delete;

   private:
    void run();
    edge_output& out_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
  };
  bool failed() const { return failed_block_.load() != no_block; }
  // Once finish() has succeeded: the bytes of the edge list as written
  // (compressed or not; the length of the file, a kept prefix included),
  // and the same edge list as text.
  int64_t size() const { return whole_.load(); }
  int64_t text_size() const { return text_; }

  // For the thread that takes a stop signal: no write starts from now on,
  // and a regular file is cut back once the writes in progress are over.
  // Takes no lock, so a write blocked on a full pipe cannot hold the signal
  // back.
  void stop_writing();

 private:
  static constexpr int64_t no_block = INT64_MAX;
  // Seals the block being filled, if it holds text (or `even_empty`).
  sealed seal_locked(bool even_empty = false);
  void record_failure_locked(const block& b, int error, size_t done);
  // Writes a block's pieces at `offset` (pwritev), or at the file's
  // position when it is negative. Returns the bytes that got out; sets
  // `error`.
  size_t write_pieces(std::vector<iovec> parts, off_t offset, int& error);
  // Writes plain lines if the oldest has waited for `age`.
  void flush_if_older(std::chrono::steady_clock::duration age);
  // Reports a checkpoint newer than the last one reported, if there is one.
  void report_checkpoint();
  void enter_write();
  void write_ordered(sealed b);
  // Direct: the block is over, `complete` if all of it got out.
  void completed(sealed b, bool complete);

  int fd_ = -1;
  bool regular_ = false;  // a regular file: can be cut back and written at offsets
  bool direct_ = false;   // plain text to a regular file: blocks written at their offsets
  codec codec_ = codec::plain;
  std::string path_;

  // The block being filled.
  std::mutex fill_mutex_;
  sealed filling_;
  int64_t next_index_ = 0;
  int64_t next_offset_ = 0;  // direct: where the next block goes
  int64_t text_ = 0;         // of all rows, a kept prefix included
  std::chrono::steady_clock::time_point oldest_{};

  // Blocks sealed and not yet written, and what is complete.
  mutable std::mutex done_mutex_;
  std::condition_variable room_;
  int64_t unwritten_ = 0;
  std::map<int64_t, sealed> ready_;        // in order: blocks waiting for their turn
  bool ordered_writer_ = false;            // a thread is writing ready_ in order
  int64_t next_in_order_ = 0;              // the first block not yet complete
  int64_t position_ = 0;                   // in order: where the next block goes
  // direct: blocks written whole that wait for the ones before them, to be
  // digested in order (see completed()), and whether a thread is at it.
  std::map<int64_t, sealed> done_ahead_;
  bool digesting_ = false;
  // Plain text: of the text up to the first block not yet complete; only
  // the thread digesting (or writing in order) touches it.
  content_digest sealed_digest_;
  // The last checkpoint: whole_ as it was when a block completed it (a
  // failed write may cut the file back past it later), and its digest.
  int64_t digest_bytes_ = 0;
  std::string whole_digest_;
  std::function<void(const checkpoint&)> report_;
  int64_t reported_ = -1;  // the checkpoint reported last (flusher only)
  std::chrono::steady_clock::time_point reported_at_{};
  // The first block that failed, where to cut the file for it and why.
  std::atomic<int64_t> failed_block_{no_block};
  int64_t failed_cut_ = 0;
  int errno_ = 0;

  // The length of the file up to the end of the last block before which
  // every block is complete: a prefix of whole lines (whole members).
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
