// Reading the TIR list from a file or standard input, decompressing it on the
// way when its first bytes are a gzip, zstd, xz or bzip2 magic number
// (whatever the file is called). Compressed input is decoded a block at a
// time straight into the list reader, so memory stays that of the decoded
// list.
#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/io/memory.h"
#include "driver/io/messages.h"
#include "driver/io/tir_list.h"

namespace kestravin {

namespace {

// 1 MiB reads: few system calls, and small beside any list worth a run.
constexpr size_t read_size = size_t{1} << 20;

enum class packing { none, gzip, zstd, xz, bzip2 };

// The longest magic number told apart here (xz's).
constexpr size_t magic_size = 6;

// From the first bytes of the content: gzip (bgzip and multi-member files
// included) is 1f 8b; zstd starts with a frame, 28 b5 2f fd, or with a
// skippable frame, 50..5f 2a 4d 18 (pzstd writes one first); xz is
// fd 37 7a 58 5a 00; bzip2 is "BZh" and the block size digit 1-9.
packing packing_of(const unsigned char* p, size_t size) {
  if (size >= 2 && p[0] == 0x1f && p[1] == 0x8b) return packing::gzip;
  if (size >= 4 && p[0] == 0x28 && p[1] == 0xb5 && p[2] == 0x2f && p[3] == 0xfd) return packing::zstd;
  if (size >= 4 && (p[0] & 0xf0) == 0x50 && p[1] == 0x2a && p[2] == 0x4d && p[3] == 0x18) return packing::zstd;
  static const unsigned char xz_magic[magic_size] = {0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00};
  if (size >= magic_size && std::memcmp(p, xz_magic, magic_size) == 0) return packing::xz;
  if (size >= 4 && p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9') return packing::bzip2;
  return packing::none;
}

// Turns raw blocks into decoded bytes for the list reader. feed and finish
// return an empty string, or why the stream cannot be read.
class decoder {
 public:
  explicit decoder(list_reader& to) : to_(to) {}
  virtual ~decoder() = default;
  virtual std::string feed(const char* data, size_t size) = 0;
  virtual std::string finish() = 0;

 protected:
  list_reader& to_;
};

class plain_decoder final : public decoder {
 public:
  using decoder::decoder;
  std::string feed(const char* data, size_t size) override {
    to_.feed(data, size);
    return {};
  }
  std::string finish() override { return {}; }
};

// Gzip members one after another, as gzip itself reads them: a new member
// starts right where one ends, and anything else there is an error.
class gzip_decoder final : public decoder {
 public:
  explicit gzip_decoder(list_reader& to) : decoder(to), out_(read_size) {
    // 15 + 16: a 32 KiB window, gzip wrapper only.
    if (inflateInit2(&z_, 15 + 16) != Z_OK) out_of_memory();
  }
  ~gzip_decoder() override { inflateEnd(&z_); }

  std::string feed(const char* data, size_t size) override {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(size);
    while (z_.avail_in > 0) {
      if (!in_member_) {
        if (inflateReset(&z_) != Z_OK) return "corrupt gzip stream";
        in_member_ = true;
      }
      for (;;) {
        z_.next_out = reinterpret_cast<Bytef*>(out_.data());
        z_.avail_out = static_cast<uInt>(out_.size());
        const int status = inflate(&z_, Z_NO_FLUSH);
        if (status == Z_MEM_ERROR) out_of_memory();
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR)
          return std::string("corrupt gzip stream") + (z_.msg ? std::string(" (") + z_.msg + ")" : "");
        to_.feed(out_.data(), out_.size() - z_.avail_out);
        if (status == Z_STREAM_END) {
          in_member_ = false;
          break;
        }
        // Z_OK with room left, or Z_BUF_ERROR: everything given is used.
        if (z_.avail_out != 0 || status == Z_BUF_ERROR) break;
      }
    }
    return {};
  }

  std::string finish() override { return in_member_ ? "truncated gzip stream" : ""; }

 private:
  z_stream z_{};
  std::vector<char> out_;
  bool in_member_ = false;  // bytes of a member are in that has not ended
};

// zstd frames one after another (skippable frames included), as the zstd
// library reads them on its own.
class zstd_decoder final : public decoder {
 public:
  explicit zstd_decoder(list_reader& to) : decoder(to), z_(ZSTD_createDCtx()), out_(ZSTD_DStreamOutSize()) {
    if (!z_) out_of_memory();
    // Frames written with --long up to its largest window (2 GiB) are
    // readable too; the window never exceeds what the frame decodes to.
    ZSTD_DCtx_setParameter(z_.get(), ZSTD_d_windowLogMax, 31);
  }

  std::string feed(const char* data, size_t size) override {
    ZSTD_inBuffer in{data, size, 0};
    for (;;) {
      ZSTD_outBuffer out{out_.data(), out_.size(), 0};
      const size_t status = ZSTD_decompressStream(z_.get(), &out, &in);
      if (ZSTD_isError(status)) {
        if (ZSTD_getErrorCode(status) == ZSTD_error_memory_allocation) out_of_memory();
        return std::string("corrupt zstd stream (") + ZSTD_getErrorName(status) + ")";
      }
      to_.feed(out_.data(), out.pos);
      pending_ = status;
      // Done with this block once all of it is in and the output had room.
      if (in.pos == in.size && out.pos < out.size) return {};
    }
  }

  // 0 from the last call: the last frame ended and is flushed.
  std::string finish() override { return pending_ != 0 ? "truncated zstd stream" : ""; }

 private:
  struct free_context {
    void operator()(ZSTD_DCtx* z) const { ZSTD_freeDCtx(z); }
  };
  std::unique_ptr<ZSTD_DCtx, free_context> z_;
  std::vector<char> out_;
  size_t pending_ = 0;
};

// What a decoder says of bytes after the end of a stream that do not start
// another one: xz and bzip2 alike.
const char* const not_a_stream_after = "other data after the end of a stream";

// xz streams one after another, with the zero padding the format allows
// between them, as xz itself reads them. The decoder reads one stream at a
// time, so that what follows one (padding, another stream, or something
// else) can be told apart. liblzma checks each block's check value itself.
class xz_decoder final : public decoder {
 public:
  explicit xz_decoder(list_reader& to) : decoder(to), out_(read_size) { start_stream(); }
  ~xz_decoder() override { lzma_end(&z_); }

  std::string feed(const char* data, size_t size) override {
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    const uint8_t* const end = p + size;
    while (p < end) {
      if (between_) {
        // Zero padding, in whole four-byte words, then the next stream's
        // magic bytes, which may arrive a few at a time.
        if (magic_seen_ == 0 && *p == 0) {
          ++padding_;
          ++p;
          continue;
        }
        if (padding_ % 4 != 0) return corrupt("stream padding is not a multiple of four bytes");
        if (*p != magic[magic_seen_]) return corrupt(not_a_stream_after);
        ++p;
        if (++magic_seen_ < sizeof magic) continue;
        between_ = false;
        padding_ = 0;
        magic_seen_ = 0;
        start_stream();
        z_.next_in = magic;
        z_.avail_in = sizeof magic;
        if (std::string e = run(LZMA_RUN); !e.empty()) return e;
        continue;
      }
      z_.next_in = p;
      z_.avail_in = static_cast<size_t>(end - p);
      if (std::string e = run(LZMA_RUN); !e.empty()) return e;
      p = end - z_.avail_in;
    }
    return {};
  }

  std::string finish() override {
    if (between_) {
      if (magic_seen_ != 0) return "truncated xz stream";
      return padding_ % 4 == 0 ? "" : corrupt("stream padding is not a multiple of four bytes");
    }
    z_.next_in = nullptr;
    z_.avail_in = 0;
    return run(LZMA_FINISH);
  }

 private:
  static constexpr uint8_t magic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

  void start_stream() {
    lzma_end(&z_);
    z_ = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&z_, UINT64_MAX, 0) != LZMA_OK) out_of_memory();
  }

  static std::string corrupt(const std::string& why) { return "corrupt xz stream (" + why + ")"; }

  std::string run(lzma_action action) {
    for (;;) {
      z_.next_out = reinterpret_cast<uint8_t*>(out_.data());
      z_.avail_out = out_.size();
      const lzma_ret status = lzma_code(&z_, action);
      to_.feed(out_.data(), out_.size() - z_.avail_out);
      if (status == LZMA_STREAM_END) {
        between_ = true;  // what input is left goes through feed()'s check
        return {};
      }
      if (status == LZMA_MEM_ERROR) out_of_memory();
      // LZMA_BUF_ERROR: no progress was possible. While input comes that
      // only means it is all used; at the end, that the stream stopped early.
      if (status == LZMA_BUF_ERROR) return action == LZMA_FINISH ? "truncated xz stream" : "";
      if (status != LZMA_OK) return corrupt(reason(status));
      // Done with this block once all of it is in and the output had room;
      // at the end, only the end of the stream stops the loop.
      if (action == LZMA_RUN && z_.avail_in == 0 && z_.avail_out != 0) return {};
    }
  }

  static std::string reason(lzma_ret status) {
    switch (status) {
      case LZMA_FORMAT_ERROR: return "file format not recognized";
      case LZMA_OPTIONS_ERROR: return "unsupported options";
      case LZMA_DATA_ERROR: return "compressed data is corrupt";
      case LZMA_MEMLIMIT_ERROR: return "memory limit reached";
      default: return "error " + std::to_string(static_cast<int>(status));
    }
  }

  lzma_stream z_ = LZMA_STREAM_INIT;
  std::vector<char> out_;
  bool between_ = false;  // a stream has ended and the next has not begun
  size_t padding_ = 0;    // zero bytes since it ended
  size_t magic_seen_ = 0; // bytes of the next stream's magic seen so far
};

// bzip2 streams one after another (pbzip2 and `cat a.bz2 b.bz2`), as bzip2
// itself reads them; like gzip members, a new stream starts right where one
// ends, and anything else there is an error.
class bzip2_decoder final : public decoder {
 public:
  explicit bzip2_decoder(list_reader& to) : decoder(to), out_(read_size) {}
  ~bzip2_decoder() override {
    if (in_stream_) BZ2_bzDecompressEnd(&z_);
  }

  std::string feed(const char* data, size_t size) override {
    z_.next_in = const_cast<char*>(data);
    z_.avail_in = static_cast<unsigned>(size);
    while (z_.avail_in > 0) {
      if (!in_stream_) {
        const int started = BZ2_bzDecompressInit(&z_, 0, 0);
        if (started == BZ_MEM_ERROR) out_of_memory();
        if (started != BZ_OK) return "corrupt bzip2 stream";
        in_stream_ = true;
      }
      for (;;) {
        z_.next_out = out_.data();
        z_.avail_out = static_cast<unsigned>(out_.size());
        const int status = BZ2_bzDecompress(&z_);
        if (status == BZ_MEM_ERROR) out_of_memory();
        if (status == BZ_DATA_ERROR_MAGIC)
          return std::string("corrupt bzip2 stream (") + (ended_ ? not_a_stream_after : "not a bzip2 stream") + ")";
        if (status == BZ_DATA_ERROR) return "corrupt bzip2 stream (data integrity error)";
        if (status != BZ_OK && status != BZ_STREAM_END)
          return "corrupt bzip2 stream (error " + std::to_string(status) + ")";
        to_.feed(out_.data(), out_.size() - z_.avail_out);
        if (status == BZ_STREAM_END) {
          BZ2_bzDecompressEnd(&z_);
          in_stream_ = false;
          ended_ = true;
          break;
        }
        if (z_.avail_out != 0) break;  // all the input given is used
      }
    }
    return {};
  }

  std::string finish() override { return in_stream_ ? "truncated bzip2 stream" : ""; }

 private:
  bz_stream z_{};
  std::vector<char> out_;
  bool in_stream_ = false;  // bytes of a stream are in that has not ended
  bool ended_ = false;      // a stream has ended: what follows must be another
};

// read(2) on, retried when interrupted; -1 with errno set on failure.
ssize_t read_block(int fd, char* data, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace

namespace {

// A library that cannot be opened says why, as for one that cannot be
// read; the list keeps its terse message. The message is said, or with
// `message` handed back there.
int load(const std::string& path, tir_list& list, bool library, std::string* message, bool strict, bool bytes = false) {
  auto say = [message](const std::string& text) {
    if (message)
      *message = text;
    else
      kestravin::say(text);
  };
  const bool from_stdin = path == "-";
  const std::string name = from_stdin ? "standard input" : path;
  const int fd = from_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is left as the system's reason for a file that cannot be opened
  // or read, 0 for one whose content is at fault (for a caller that raises
  // the system's error: the Python module).
  if (fd < 0) {
    const int error = errno;
    say(library ? "can't read " + name + ": " + std::strerror(error) + "\n" : std::string("can't open!"));
    errno = error;
    return 1;
  }
  auto fail = [&](const std::string& reason, int error = 0) {
    if (!from_stdin) ::close(fd);
    say("can't read " + name + ": " + reason + "\n");
    errno = error;
    return 1;
  };
  std::vector<char> block(read_size);
  // Enough bytes to tell the packing (a pipe may hand them over one by one).
  size_t have = 0;
  for (;;) {
    const ssize_t got = read_block(fd, block.data() + have, block.size() - have);
    if (got < 0) return fail(std::strerror(errno), errno);
    have += static_cast<size_t>(got);
    if (got == 0 || have >= magic_size) break;
  }
  list_reader reader;
  if (bytes) reader.keep_bytes();
  std::unique_ptr<decoder> decode;
  switch (packing_of(reinterpret_cast<const unsigned char*>(block.data()), have)) {
    case packing::none: decode = std::make_unique<plain_decoder>(reader); break;
    case packing::gzip: decode = std::make_unique<gzip_decoder>(reader); break;
    case packing::zstd: decode = std::make_unique<zstd_decoder>(reader); break;
    case packing::xz: decode = std::make_unique<xz_decoder>(reader); break;
    case packing::bzip2: decode = std::make_unique<bzip2_decoder>(reader); break;
  }
  while (have > 0) {
    if (const std::string problem = decode->feed(block.data(), have); !problem.empty()) return fail(problem);
    const ssize_t got = read_block(fd, block.data(), block.size());
    if (got < 0) return fail(std::strerror(errno), errno);
    have = static_cast<size_t>(got);
  }
  if (const std::string problem = decode->finish(); !problem.empty()) return fail(problem);
  if (!from_stdin) ::close(fd);
  if (!reader.finish()) {
    say("can't read " + name + ": more lines, or a longer line, than this program can index\n");
    errno = 0;
    return 1;
  }
  // Bytes that are not bases: said once the whole list is in, so that the
  // note can count them; refused, before anything is written, with strict.
  if (const odd_bytes& odd = reader.odd(); odd.lines > 0) {
    if (strict) {
      say(odd_bytes_refusal(name, odd) + "\n");
      errno = 0;
      return 1;
    }
    say(odd_bytes_note(name, odd, library ? "record" : "node"));
  }
  list = reader.take();
  return -1;
}

}  // namespace

int load_list(const std::string& path, tir_list& list, std::string* message, bool strict, bool bytes) {
  if (message) message->clear();
  return load(path, list, false, message, strict, bytes);
}

int load_library(const std::string& path, tir_list& list, std::string* message, bool strict) {
  if (message) message->clear();
  return load(path, list, true, message, strict);
}

int check_labels(const std::string& path, const tir_list& list) {
  if (!list.named()) return -1;
  auto name_of = [&](int32_t k) {
    const size_t from = static_cast<size_t>(list.name_offsets[static_cast<size_t>(k)]);
    const size_t to = static_cast<size_t>(list.name_offsets[static_cast<size_t>(k) + 1]);
    return std::string_view(list.names.data() + from, to - from);
  };
  // Open addressing over node indices, at most half full: one array, no
  // allocation per name (a node-based map costs several times as much on a
  // list of millions of records).
  size_t slots = 2;
  while (slots < 2 * static_cast<size_t>(list.size())) slots *= 2;
  std::vector<int32_t> table(slots, -1);
  const std::hash<std::string_view> hash;
  for (int32_t k = 0; k < list.size(); ++k) {
    const std::string_view name = name_of(k);
    size_t at = hash(name) & (slots - 1);
    while (table[at] >= 0 && name_of(table[at]) != name) at = (at + 1) & (slots - 1);
    if (table[at] < 0) {
      table[at] = k;
      continue;
    }
    say("can't label " + (path == "-" ? std::string("standard input") : path) + ": the name " + std::string(name) +
        " is used by records " + std::to_string(table[at]) + " and " + std::to_string(k) + "\n");
    return 1;
  }
  return -1;
}

}  // namespace kestravin
