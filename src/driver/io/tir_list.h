// The TIR list in memory, and reading it. Two text forms: one sequence per
// line (the line feed the only terminator, every other byte kept), and FASTA
// (content whose first line that is not blank starts with '>'). Either may
// come gzip-, zstd-, xz- or bzip2-compressed; see input.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/code_strings.h"

namespace kestravin {

struct tir_list {
  std::vector<uint8_t> codes;    // every sequence's codes back to back
  std::vector<int64_t> offsets;  // sequence k spans [offsets[k], offsets[k + 1])
  // FASTA only: record k's name spans [name_offsets[k], name_offsets[k + 1])
  // of `names`. Empty for a one-per-line list, whose nodes are named by index.
  std::string names;
  std::vector<int64_t> name_offsets;
  int32_t size() const { return static_cast<int32_t>(offsets.size()) - 1; }
  bool named() const { return !name_offsets.empty(); }
  // The view every layer past the reader takes.
  code_strings strings() const { return {codes.data(), offsets.data(), size()}; }
};

// Splits a stream of bytes into lines as it arrives.
class line_reader {
 public:
  line_reader() { list.offsets.assign(1, 0); }
  void feed(const char* data, size_t size);
  // Ends the input; false when a line index or length would not fit 32 bits.
  bool finish();
  tir_list list;

 private:
  void end_line();
  uint64_t pending_ = 0;
  bool too_big_ = false;
};

// Splits a FASTA stream into records as it arrives. A record is a header
// line ('>' first) and the lines up to the next header; its sequence is
// those lines joined, each without its LF and one CR directly before the LF.
// Its name is the header after '>' (with the same line end removed) up to
// the first blank or tab. Bytes ahead of the first header, which the
// dispatching reader never passes, form a record with an empty name.
class fasta_reader {
 public:
  fasta_reader();
  void feed(const char* data, size_t size);
  // Ends the input; false when a record index or length would not fit 32 bits.
  bool finish();
  tir_list list;

 private:
  void start_record();
  void end_record();
  bool open_ = false;        // a record has started
  bool line_start_ = true;   // the next byte starts a line
  bool header_ = false;      // the current line is a header
  bool in_name_ = false;     // ... and its name has not yet ended
  bool last_cr_ = false;     // the current line's last byte so far is a CR
  bool too_big_ = false;
};

// Reads a list in whichever text form its start announces: FASTA when its
// first line that is not blank starts with '>' (after a UTF-8 byte-order
// mark, if there is one), one sequence per line otherwise (an empty input
// included).
class list_reader {
 public:
  void feed(const char* data, size_t size);
  bool finish();
  // The list, once finished.
  tir_list take();

 private:
  enum class form { unknown, lines, fasta };
  void decide(bool at_end);
  form form_ = form::unknown;
  std::string held_;       // the bytes seen while the form is unknown
  size_t scanned_ = 0;     // ... of which this many are looked at
  size_t line_begin_ = 0;  // ... and where the line being looked at starts
  line_reader lines_;
  fasta_reader fasta_;
};

// Loads the TIR list at `path` ("-": standard input), decompressing it if
// its content starts with a gzip, zstd, xz or bzip2 magic number; on failure
// says why and returns the exit status, otherwise -1. With `message`, the
// reason is handed back there instead of said: for a caller that is not the
// command line (the Python module).
int load_list(const std::string& path, tir_list& list, std::string* message = nullptr);
// The same for the library of a run against one (--against), which says
// "can't read PATH: REASON" when it cannot be opened too.
int load_library(const std::string& path, tir_list& list, std::string* message = nullptr);

// Names stand for nodes only when no two records share one. For the list
// read from `path`: -1 when they are all different, otherwise says which
// two records (the earliest pair by the later one, numbered from 0 as the
// nodes are) share a name, and returns the exit status.
int check_labels(const std::string& path, const tir_list& list);

}  // namespace kestravin
