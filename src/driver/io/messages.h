// What the program says, and the one way it says it.
#pragma once

#include <string>

namespace kestravin {

// Writes to standard output, unbuffered, so that a message survives _exit;
// to standard error instead once route_messages has found that standard
// output is the edge list.
void say(const std::string& text);
// Messages must not land among the edges: when standard output is the file
// `edge_list` names (the same device and inode, or the name /dev/stdout,
// which writes there whatever it is), say writes to standard error.
void route_messages(const std::string& edge_list);
// Writes all of `text` to `fd`, retrying when interrupted; false with errno
// set (ENOSPC for a write that makes no progress) when it cannot.
bool write_all(int fd, const std::string& text);
// "can't write PATH: <strerror(error)>"
std::string cannot_write(const std::string& path, int error);

// The two lines printed for a command line that is not understood.
extern const char syntax_lines[];
// "Kestravin X.Y.Z\n"
std::string version_line();
// "X.Y.Z"
const char* version_number();

}  // namespace kestravin
