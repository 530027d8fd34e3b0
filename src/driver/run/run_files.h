// The files a configuration names, as the run's opening sees them before it
// reads or writes any: those it will write, whether the edge list has a run
// record beside it, and inputs that cannot be read as the two files asked
// for. Each looks at what is on the file system (stat), opens nothing.
#pragma once

#include <string>
#include <vector>

#include "driver/io/run_config.h"

namespace kestravin {

// Every file the run may write, the edge list first. A plain edge list that
// is (or will be) a regular file has a run record beside it (run_record.h);
// a compressed one, a pipe or a device has none, since none can be resumed,
// nor has one named under /dev or /proc (standard output redirected).
std::vector<written_file> written_files(const run_config& config);
bool has_record(const run_config& config);

// "" or why the list and the library cannot both be read: they are one
// stream, which the second read would find drained (the refusal's first
// line; status 255 on the command line, as a syntax error).
std::string inputs_problem(const run_config& config);

}  // namespace kestravin
