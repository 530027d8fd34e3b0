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
  // Only when asked for (load_list's `bytes`): the sequences' bytes as
  // read, with the codes' offsets. The files that write sequences back
  // (--representatives, --family-fasta) need them; scoring never does.
  std::string bytes;
  int32_t size() const { return static_cast<int32_t>(offsets.size()) - 1; }
  bool named() const { return !name_offsets.empty(); }
  // The view every layer past the reader takes.
  code_strings strings() const { return {codes.data(), offsets.data(), size()}; }
};

// The bytes of a list's sequences that are not nucleotide letters (A C G T
// and the IUPAC codes N R Y S W K M B D H V U, either case), found as it is
// read. They score as every unknown byte does; this is only so that a run
// can say they were there (a table, protein, blanks), or refuse them.
struct odd_bytes {
  int64_t lines = 0;      // lines holding one (FASTA: sequence lines; names never count)
  int64_t tab_lines = 0;  // ... of which hold a tab
  std::string seen;       // the first few different ones, as they came
  bool more = false;      // ... and there were others
  // The first: its line in the (decoded) content and its byte in that
  // line, both from 1, and the node it is part of.
  int64_t line = 0, column = 0;
  int32_t node = 0;
  unsigned char byte = 0;
};

// Gathers odd_bytes, byte by byte for the few that are not bases.
class odd_byte_census {
 public:
  static constexpr size_t shown = 5;
  // Byte `c` at (line, column) of node `node` is not a base.
  void odd(unsigned char c, int64_t line, int64_t column, int32_t node);
  // One whole line at once, [data, data + size): for sequences that come
  // in memory (the Python module's), sequence k as line k + 1 of node k.
  void whole_line(const char* data, size_t size, int64_t line, int32_t node);
  // The current line has ended.
  void end_line() {
    if (odd_) ++found.lines;
    if (odd_ && tab_) ++found.tab_lines;
    odd_ = tab_ = false;
  }
  odd_bytes found;

 private:
  bool odd_ = false, tab_ = false;  // of the current line
};

// Splits a stream of bytes into lines as it arrives.
class line_reader {
 public:
  line_reader() { list.offsets.assign(1, 0); }
  bool keep_bytes = false;  // list.bytes filled too
  void feed(const char* data, size_t size);
  // Ends the input; false when a line index or length would not fit 32 bits.
  bool finish();
  tir_list list;
  odd_byte_census census;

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
  bool keep_bytes = false;  // list.bytes filled too
  void feed(const char* data, size_t size);
  // Ends the input; false when a record index or length would not fit 32 bits.
  bool finish();
  // Lines of the content ahead of the first header, which the dispatching
  // reader does not pass, so that the census numbers lines as the file does.
  void skipped_lines(int64_t count) { line_ += count; }
  tir_list list;
  odd_byte_census census;

 private:
  void start_record();
  void end_record();
  void look(const char* data, size_t span, bool line_ends, bool odd);
  int64_t line_ = 1;         // the current line of the content, from 1
  int64_t column_ = 0;       // bytes of it so far
  bool cr_pending_ = false;  // a sequence line's bytes so far end in a CR, which an LF would take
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
  // Before the first feed: the list keeps its bytes as read (tir_list::bytes).
  void keep_bytes() { lines_.keep_bytes = fasta_.keep_bytes = true; }
  void feed(const char* data, size_t size);
  bool finish();
  // The list, once finished.
  tir_list take();
  // Its bytes that are not bases, once finished.
  const odd_bytes& odd() const;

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
// command line (the Python module). On failure errno is the system's error
// when the file could not be opened or read, 0 when its content is at
// fault.
//
// Sequence bytes that are not bases are said in one note at the end
// (handed back in `message`, the status -1, when it is given), or with
// `strict` refused: "can't read PATH: line L, byte C is 'X', which is not a
// base (--strict)", status 1.
//
// With `bytes`, the list keeps its sequences' bytes as read besides their
// codes (tir_list::bytes).
int load_list(const std::string& path, tir_list& list, std::string* message = nullptr, bool strict = false,
              bool bytes = false);
// The same for the library of a run against one (--against), which says
// "can't read PATH: REASON" when it cannot be opened too.
int load_library(const std::string& path, tir_list& list, std::string* message = nullptr, bool strict = false);

// The note on a list's bytes that are not bases, "" when there are none:
// "note: NAME: N lines hold bytes that are not bases ('X', '\x0d'), the
// first on line L (node K)[; it looks like a table (a tab in T lines)];
// they score as unknown bases". `unit` is what the list's entries are
// called ("node", "record").
std::string odd_bytes_note(const std::string& name, const odd_bytes& odd, const char* unit);
// The refusal of --strict, without its line end.
std::string odd_bytes_refusal(const std::string& name, const odd_bytes& odd);

// Names stand for nodes only when no two records share one. For the list
// read from `path`: -1 when they are all different, otherwise says which
// two records (the earliest pair by the later one, numbered from 0 as the
// nodes are) share a name, and returns the exit status.
int check_labels(const std::string& path, const tir_list& list);

}  // namespace kestravin
