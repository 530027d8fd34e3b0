// What the program says, and the one way it says it.
#pragma once

#include <string>

namespace kestravin {

// Writes to standard output, unbuffered, so that a message survives _exit.
void say(const std::string& text);

// The two lines printed for a command line that is not understood.
extern const char syntax_lines[];
extern const char help_text[];
// "Kestravin X.Y.Z\n"
std::string version_line();
// "X.Y.Z"
const char* version_number();

}  // namespace kestravin
