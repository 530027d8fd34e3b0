// Whether two paths name one file: a run must never truncate its own input.
#pragma once

#include <string>

namespace kestravin {

// True when both paths exist and name the same regular file (the same
// device and inode, whether through the same name, a hard link or a
// symbolic one). Devices and pipes are never the same file here: writing
// to /dev/null destroys nothing.
bool same_file(const std::string& a, const std::string& b);

}  // namespace kestravin
