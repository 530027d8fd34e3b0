/*
 * Sends messages through one descriptor that starts as standard output and that route_messages may
 * switch to standard error. say passes its text to write_all, which loops until the whole text is
 * out or a write fails. route_messages has to run before the first message that must stay out of
 * the edge list.
 */
#include "driver/io/messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef KESTRAVIN_VERSION
#define KESTRAVIN_VERSION "0.0.0"
#endif

namespace kestravin {

bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left) {
    const ssize_t done = ::write(fd, p, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // write sets no errno when it returns 0, so a caller's strerror would otherwise show a stale
      // reason.
      if (done == 0) errno = ENOSPC;
      return false;
    }
    p += done;
    left -= static_cast<size_t>(done);
  }
  return true;
}

namespace {
int message_fd = STDOUT_FILENO;
}  // namespace

void say(const std::string& text) { write_all(message_fd, text); }

void route_messages(const std::string& edge_list) {
  struct stat out, file;
  // If either stat fails, for example because the edge list does not exist yet, messages stay on
  // standard output.
  const bool same = edge_list == "/dev/stdout" ||
                    (::fstat(STDOUT_FILENO, &out) == 0 && ::stat(edge_list.c_str(), &file) == 0 &&
                     out.st_dev == file.st_dev && out.st_ino == file.st_ino);
  message_fd = same ? STDERR_FILENO : STDOUT_FILENO;
}

std::string cannot_write(const std::string& path, int error) {
  return "can't write " + path + ": " + std::strerror(error);
}

const char syntax_lines[] =
    "Error in sytax!\n"
    "   ./Kestravin <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]\n";

std::string version_line() { return "Kestravin " KESTRAVIN_VERSION "\n"; }

const char* version_number() { return KESTRAVIN_VERSION; }

}  // namespace kestravin
