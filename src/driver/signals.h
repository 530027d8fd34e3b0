// The signals that end a run (SIGINT, SIGTERM, SIGHUP) are taken by one
// thread, which waits for any block being written to finish before it lets
// the signal end the process: the edge list then never ends in part of a
// line.
#pragma once

#include <mutex>

namespace kestravin {

class edge_output;

// Blocks the stop signals in the calling thread (so in every thread started
// after it) and starts the thread that waits for them.
void watch_stop_signals();

// From now on, a stop signal waits for `out`'s block in progress.
void guard_output(edge_output& out);

}  // namespace kestravin
