/*
 * Sends the program's messages to one descriptor and holds their fixed text. say passes its string
 * to write_all with message_fd, which starts as standard output and which route_messages may
 * switch, so route_messages has to run before the first message that could land among the edges.
 * write_all works on any descriptor and leaves the reason for a failure in errno, which a caller
 * hands to cannot_write to word the error.
 */
#include "driver/io/messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef KESTRAVIN_VERSION
// Used when the build does not define the version. Whatever defines it must be a string literal,
// because version_line joins it to its neighbours at compile time: this default gives "Kestravin
// 0.0.0\n".
#define KESTRAVIN_VERSION "0.0.0"
#endif

namespace kestravin {

// write may take fewer bytes than asked, so p and left advance by what it took: of 10 bytes with 4
// taken, the next call offers the last 6. Empty text makes no call at all and counts as success.
bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left) {
    const ssize_t done = ::write(fd, p, left);
    // An interrupted call that returns -1 has written nothing, so p and left still hold and the
    // same bytes are offered again.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // write sets no errno when it returns 0; without this the caller would report whatever error
      // an earlier call left behind.
      if (done == 0) errno = ENOSPC;
      return false;
    }
    p += done;
    left -= static_cast<size_t>(done);
  }
  return true;
}

namespace {
// A plain int read by say without a lock, so it must be settled before other threads can print.
int message_fd = STDOUT_FILENO;
}  // namespace

// The result of write_all is dropped: a message that cannot be written is lost, and callers that
// are about to exit still do.
void say(const std::string& text) { write_all(message_fd, text); }

// Each call sets message_fd either way, so a later call with another path can bring messages back
// to standard output.
void route_messages(const std::string& edge_list) {
  struct stat out, file;
  // The order of the tests matters: out and file are filled only once fstat and stat have
  // succeeded. A path that does not exist yet fails stat and so counts as a different file. Inode
  // numbers repeat across devices, hence both fields are compared.
  const bool same = edge_list == "/dev/stdout" ||
                    (::fstat(STDOUT_FILENO, &out) == 0 && ::stat(edge_list.c_str(), &file) == 0 &&
                     out.st_dev == file.st_dev && out.st_ino == file.st_ino);
  message_fd = same ? STDERR_FILENO : STDOUT_FILENO;
}

// The error comes in as an argument because building the string may itself change errno; callers
// pass errno straight after the call that failed.
std::string cannot_write(const std::string& path, int error) {
  return "can't write " + path + ": " + std::strerror(error);
}

// A const array at namespace scope is private to its source file by default; the extern
// declarations in messages.h are what let other files link to this one and to help_text.
const char syntax_lines[] =
    "Error in sytax!\n"
    "   ./Kestravin <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]\n";

// Descriptions start after 34 characters, two past the widest option column. An option whose forms
// do not fit, such as --min-identity, puts its description on the following line.
const char help_text[] =
    "Usage: Kestravin [options] <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]\n"
    "\n"
    "Scores every pair of lines of the TIR list (one sequence per line) by global\n"
    "alignment, on the same strand and against the reverse complement, and writes\n"
    "i<TAB>j<TAB>score<TAB>SameStrand|DiffStrand for each pair reaching the cut-off\n"
    "(default 5). An output name ending in .gz or .zst is written compressed\n"
    "(gzip, zstd).\n"
    "\n"
    "The list may also be FASTA, either form gzip-, zstd-, xz- or bzip2-compressed\n"
    "(told from the content, not the name); '-' reads standard input.\n"
    "\n"
    "Options:\n"
    "  -t N, --threads N, --threads=N  worker threads (default 1; 0 = every CPU\n"
    "                                  this process may use)\n"
    "  --part K/N, --part=K/N          compute only the K-th of N slices of the rows;\n"
    "                                  parts 1..N concatenated give the whole edge list\n"
    "  --against LIBRARY               score every line against every record of\n"
    "                                  LIBRARY (read as the list is) instead of\n"
    "                                  against each other: j indexes LIBRARY\n"
    "                                  (not with --families)\n"
    "  --best K, --best=K              keep each line's K best library hits (by\n"
    "                                  score, then SameStrand, then the lower j;\n"
    "                                  among the edges that pass the filters;\n"
    "                                  with --against only)\n"
    "  --nodes FILE                    write index<TAB>name<TAB>length for every node\n"
    "  --labels                        names (FASTA record names) in place of indices\n"
    "                                  in the edge list and the family table\n"
    "  --families FILE                 write node<TAB>family: the connected components\n"
    "                                  of the edges written (not with --part)\n"
    "  --identity                      append the edge's alignment figures: columns,\n"
    "                                  matches, transitions, other mismatches, gap\n"
    "                                  columns, identity, coverage\n"
    "  --min-identity X, --min-identity=X\n"
    "                                  keep an edge only if matches/columns >= X (0-1)\n"
    "  --min-coverage X, --min-coverage=X\n"
    "                                  keep an edge only if the bases aligned to a base\n"
    "                                  cover at least X (0-1) of the longer sequence\n"
    "  --min-aligned N, --min-aligned=N\n"
    "                                  keep an edge only if at least N columns have a\n"
    "                                  base on both sides\n"
    "  --progress                      progress lines on standard error even when it\n"
    "                                  is not a terminal (at most one every 30 s)\n"
    "  --stats FILE, --stats=FILE      write a summary of the run to FILE (JSON)\n"
    "  -q, --quiet                     no progress on standard error\n"
    "  --resume                        continue an interrupted run: keep the whole\n"
    "                                  lines already in the output file and append\n"
    "                                  the rest (same list, cut-off, part, --identity\n"
    "                                  and filters; not with --labels or --families)\n"
    "  -h, --help                      show this help and exit\n"
    "  --version                       show the version and exit\n"
    "  --                              end of options\n";

std::string version_line() { return "Kestravin " KESTRAVIN_VERSION "\n"; }

const char* version_number() { return KESTRAVIN_VERSION; }

}  // namespace kestravin
