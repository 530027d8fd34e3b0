// The signals that end a run (SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2,
// SIGALRM) are taken by one thread. Before it lets the signal end the
// process it stops the edge list's writes and cuts a regular file back to
// its last whole line, so the file then never ends in part of a line. It
// waits for no lock: a write blocked on a full pipe does not hold it back.
//
// SIGXFSZ is ignored, so a write past the file size limit fails with EFBIG
// and is reported like a full disk.
#pragma once

namespace kestravin {

class edge_output;

// Blocks the stop signals in the calling thread (so in every thread started
// after it) and starts the thread that waits for them.
void watch_stop_signals();

// From now on, a stop signal stops `out`'s writes before it ends the run.
void guard_output(edge_output& out);
// Before `out` ends: a stop signal from now on ends the run at once.
void release_output(const edge_output& out);

}  // namespace kestravin
