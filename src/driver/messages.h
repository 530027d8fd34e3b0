// What the program says, and the one way it says it.
#pragma once

#include <string>

namespace kestravin {

// Writes to standard output, unbuffered, so that a message survives _exit.
void say(const std::string& text);
// Writes all of `text` to `fd`, retrying when interrupted; false with errno
// set (ENOSPC for a write that makes no progress) when it cannot.
bool write_all(int fd, const std::string& text);
// "can't write PATH: <strerror(error)>"
std::string cannot_write(const std::string& path, int error);

// The two lines printed for a command line that is not understood.
extern const char syntax_lines[];
extern const char help_text[];
// "Kestravin X.Y.Z\n"
std::string version_line();
// "X.Y.Z"
const char* version_number();

}  // namespace kestravin
