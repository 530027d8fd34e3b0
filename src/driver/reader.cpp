/*
 * Turns raw bytes into coded lines, held in one flat array with an array of offsets. A caller
 * feeds blocks of any size, since a line may run across several of them, then calls finish, which
 * closes an unended last line and tells whether the counts fit. A buffer in memory and a file both
 * take this path.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "compare/scheme.h"
#include "messages.h"
#include "tir_list.h"

namespace kestravin {

void line_reader::feed(const char* data, size_t size) {
  const char* end = data + size;
  while (data < end) {
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    const char* stop = lf ? lf : end;
    const size_t span = static_cast<size_t>(stop - data);
    const size_t at = list.codes.size();
    list.codes.resize(at + span);
    for (size_t k = 0; k < span; ++k) list.codes[at + k] = code_of[static_cast<unsigned char>(data[k])];
    pending_ += span;
    data = stop;
    if (lf) {
      end_line();
      ++data;
    }
  }
}

void line_reader::end_line() {
  // Before the push, offsets.size() equals the number of lines there will be after it, so
  // INT32_MAX lines still pass and one more does not. The flag stays set until finish reports it.
  if (pending_ > static_cast<uint64_t>(INT32_MAX) || list.offsets.size() > static_cast<size_t>(INT32_MAX))
    too_big_ = true;
  list.offsets.push_back(static_cast<int64_t>(list.codes.size()));
  pending_ = 0;
}

bool line_reader::finish() {
  // A last line without a line feed still counts; a final line feed does not
  // start another.
  if (pending_ > 0) end_line();
  return !too_big_;
}

// The list is replaced even when the result is false, so look at the result before using it.
bool split_lines(const char* data, size_t size, tir_list& list) {
  line_reader reader;
  reader.feed(data, size);
  const bool ok = reader.finish();
  list = std::move(reader.list);
  return ok;
}

int load_list(const std::string& path, tir_list& list) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    say("can't open!");
    return 1;
  }
  line_reader reader;
  // 1 MiB reads: few system calls, and small beside any list worth a run.
  std::vector<char> block(size_t{1} << 20);
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // close may overwrite errno, so it is kept for the message.
      const int error = errno;
      ::close(fd);
      say("can't read " + path + ": " + std::strerror(error) + "\n");
      return 1;
    }
    if (got == 0) break;
    reader.feed(block.data(), static_cast<size_t>(got));
  }
  ::close(fd);
  if (!reader.finish()) {
    say("can't read " + path + ": more lines, or a longer line, than this program can index\n");
    return 1;
  }
  list = std::move(reader.list);
  return -1;
}

}  // namespace kestravin
