// Whether two paths name one file: a run must never truncate its own input,
// nor write two of its files into one.
#pragma once

#include <string>
#include <vector>

#include "driver/io/run_config.h"

namespace kestravin {

// True when both paths exist and name the same regular file (the same
// device and inode, whether through the same name, a hard link or a
// symbolic one). Devices and pipes are never the same file here: writing
// to /dev/null destroys nothing.
bool same_file(const std::string& a, const std::string& b);

// The refusal, "can't write PATH: it is the input file" or "can't write
// PATH: it is also the edge list" (the node table, ...), for the first file
// of `files` that is the input (`input`, or standard input for "-") or an
// earlier file of the list; "" when there is none. A file that exists is
// known by its device and inode; one still to be made by the directory it
// will be made in and its name there, so that another spelling of a new
// file, or a dangling symbolic link to it, is caught before either exists.
// A run that reads a library besides the list (`library` not empty) also
// refuses a file that is the library, with "it is the library file".
std::string write_clash(const std::string& input, const std::string& library, const std::vector<written_file>& files);

}  // namespace kestravin
