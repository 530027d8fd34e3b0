#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "compare/scheme.h"
#include "driver/io/tir_list.h"

namespace kestravin {

namespace {

// 1 for a byte that is not a nucleotide letter, 0 for one that is.
struct base_table {
  unsigned char odd[256];
  constexpr base_table() : odd() {
    for (int c = 0; c < 256; ++c) odd[c] = 1;
    for (const char* p = "ACGTNRYSWKMBDHVU"; *p; ++p) {
      odd[static_cast<unsigned char>(*p)] = 0;
      odd[static_cast<unsigned char>(*p) + ('a' - 'A')] = 0;
    }
  }
};
constexpr base_table bases;

// Codes for [data, data + span) written at `out`; whether any of those
// bytes is not a base. One pass: the check costs a load and an OR a byte.
bool encode_span(const char* data, size_t span, uint8_t* out) {
  unsigned char odd = 0;
  for (size_t k = 0; k < span; ++k) {
    const unsigned char c = static_cast<unsigned char>(data[k]);
    out[k] = code_of[c];
    odd |= bases.odd[c];
  }
  return odd != 0;
}

// A byte as a note shows it: itself when printable (but for the quote and
// the backslash), else \xNN.
std::string shown_byte(unsigned char c) {
  char text[8];
  if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\')
    std::snprintf(text, sizeof text, "'%c'", c);
  else
    std::snprintf(text, sizeof text, "'\\x%02x'", c);
  return text;
}

}  // namespace

void odd_byte_census::odd(unsigned char c, int64_t line, int64_t column, int32_t node) {
  if (found.line == 0) {
    found.line = line;
    found.column = column;
    found.node = node;
    found.byte = c;
  }
  odd_ = true;
  if (c == '\t') tab_ = true;
  if (found.seen.find(static_cast<char>(c)) == std::string::npos) {
    if (found.seen.size() < shown)
      found.seen.push_back(static_cast<char>(c));
    else
      found.more = true;
  }
}

void odd_byte_census::whole_line(const char* data, size_t size, int64_t line, int32_t node) {
  for (size_t k = 0; k < size; ++k)
    if (const unsigned char c = static_cast<unsigned char>(data[k]); bases.odd[c])
      odd(c, line, static_cast<int64_t>(k) + 1, node);
  end_line();
}

std::string odd_bytes_note(const std::string& name, const odd_bytes& odd, const char* unit) {
  if (odd.lines == 0) return "";
  std::string bytes;
  for (const char c : odd.seen) bytes += (bytes.empty() ? "" : ", ") + shown_byte(static_cast<unsigned char>(c));
  if (odd.more) bytes += ", ...";
  std::string text = "note: " + name + ": " + std::to_string(odd.lines) + (odd.lines == 1 ? " line holds" : " lines hold") +
                     " bytes that are not bases (" + bytes + "), the first on line " + std::to_string(odd.line) + " (" +
                     unit + " " + std::to_string(odd.node) + ")";
  if (odd.tab_lines)
    text += "; it looks like a table (a tab in " + std::to_string(odd.tab_lines) +
            (odd.tab_lines == 1 ? " line)" : " lines)");
  return text + "; they score as unknown bases\n";
}

std::string odd_bytes_refusal(const std::string& name, const odd_bytes& odd) {
  return "can't read " + name + ": line " + std::to_string(odd.line) + ", byte " + std::to_string(odd.column) + " is " +
         shown_byte(odd.byte) + ", which is not a base (--strict)";
}

void line_reader::feed(const char* data, size_t size) {
  const char* end = data + size;
  while (data < end) {
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    const char* stop = lf ? lf : end;
    const size_t span = static_cast<size_t>(stop - data);
    const size_t at = list.codes.size();
    list.codes.resize(at + span);
    if (keep_bytes) list.bytes.append(data, span);
    if (encode_span(data, span, list.codes.data() + at)) {
      // Line k of the list is node k, line k + 1 of the file.
      const int32_t node = static_cast<int32_t>(list.offsets.size() - 1);
      for (size_t k = 0; k < span; ++k)
        if (const unsigned char c = static_cast<unsigned char>(data[k]); bases.odd[c])
          census.odd(c, int64_t{node} + 1, static_cast<int64_t>(pending_ + k + 1), node);
    }
    pending_ += span;
    data = stop;
    if (lf) {
      end_line();
      ++data;
    }
  }
}

void line_reader::end_line() {
  if (pending_ > static_cast<uint64_t>(INT32_MAX) || list.offsets.size() > static_cast<size_t>(INT32_MAX))
    too_big_ = true;
  list.offsets.push_back(static_cast<int64_t>(list.codes.size()));
  pending_ = 0;
  census.end_line();
}

bool line_reader::finish() {
  // A last line without a line feed still counts; a final line feed does not
  // start another.
  if (pending_ > 0) end_line();
  return !too_big_;
}

fasta_reader::fasta_reader() {
  list.offsets.assign(1, 0);
  list.name_offsets.assign(1, 0);
}

void fasta_reader::start_record() {
  if (open_) end_record();
  open_ = true;
}

void fasta_reader::end_record() {
  const int64_t length = static_cast<int64_t>(list.codes.size()) - list.offsets.back();
  if (length > INT32_MAX || list.offsets.size() > static_cast<size_t>(INT32_MAX)) too_big_ = true;
  list.offsets.push_back(static_cast<int64_t>(list.codes.size()));
  list.name_offsets.push_back(static_cast<int64_t>(list.names.size()));
}

// The census of a sequence line's bytes [data, data + span), whose codes
// are already written; `line_ends` when an LF follows them. A CR just
// before the LF is not part of the sequence, and not counted: one that ends
// a block waits for the next byte to tell.
void fasta_reader::look(const char* data, size_t span, bool line_ends, bool odd) {
  const int32_t node = static_cast<int32_t>(list.offsets.size() - 1);
  if (cr_pending_) {
    cr_pending_ = false;
    if (!(span == 0 && line_ends)) census.odd('\r', line_, column_, node);
  }
  size_t n = span;
  if (n > 0 && data[n - 1] == '\r') {
    --n;
    cr_pending_ = !line_ends;
  }
  if (odd)
    for (size_t k = 0; k < n; ++k)
      if (const unsigned char c = static_cast<unsigned char>(data[k]); bases.odd[c])
        census.odd(c, line_, column_ + static_cast<int64_t>(k) + 1, node);
}

void fasta_reader::feed(const char* data, size_t size) {
  const char* end = data + size;
  while (data < end) {
    if (line_start_) {
      line_start_ = false;
      last_cr_ = false;
      column_ = 0;
      header_ = *data == '>';
      if (header_) {
        start_record();
        in_name_ = true;
        ++data;
        continue;
      }
      if (!open_) start_record();
    }
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    const char* stop = lf ? lf : end;
    if (!header_) {
      const size_t span = static_cast<size_t>(stop - data);
      const size_t at = list.codes.size();
      list.codes.resize(at + span);
      if (keep_bytes) list.bytes.append(data, span);
      const bool odd = encode_span(data, span, list.codes.data() + at);
      look(data, span, lf != nullptr, odd);
      column_ += static_cast<int64_t>(span);
    } else if (in_name_) {
      const char* p = data;
      while (p < stop && *p != ' ' && *p != '\t') ++p;
      list.names.append(data, p);
      if (p < stop) in_name_ = false;
    }
    if (stop > data) last_cr_ = stop[-1] == '\r';
    data = stop;
    if (lf) {
      // The CR of a CRLF line end goes with the LF; a CR past the name of a
      // header was never kept.
      if (last_cr_ && !header_) {
        list.codes.pop_back();
        if (keep_bytes) list.bytes.pop_back();
      }
      if (last_cr_ && header_ && in_name_) list.names.pop_back();
      census.end_line();
      ++line_;
      line_start_ = true;
      ++data;
    }
  }
}

bool fasta_reader::finish() {
  // A CR at the very end, with no LF after it, is part of the sequence.
  if (cr_pending_) census.odd('\r', line_, column_, static_cast<int32_t>(list.offsets.size() - 1));
  cr_pending_ = false;
  census.end_line();
  if (open_) end_record();
  open_ = false;
  return !too_big_;
}

void list_reader::feed(const char* data, size_t size) {
  if (size == 0) return;
  if (form_ == form::unknown) {
    held_.append(data, size);
    decide(false);
  } else if (form_ == form::fasta) {
    fasta_.feed(data, size);
  } else {
    lines_.feed(data, size);
  }
}

// FASTA when, after a UTF-8 byte-order mark and lines of nothing but blanks,
// tabs and CRs, a line starts with '>'. Both are what editors and other
// programs put ahead of FASTA, and a one-per-line list whose first real line
// is a header has no reading as DNA. Those bytes go nowhere in a FASTA list
// (the record reader would make them a nameless record); a one-per-line list
// gets all of them, byte for byte, the mark included.
void list_reader::decide(bool at_end) {
  static const char mark[] = "\xef\xbb\xbf";
  if (scanned_ == 0) {
    const size_t have = std::min<size_t>(held_.size(), 3);
    if (held_.compare(0, have, mark, have) == 0) {
      if (have < 3 && !at_end) return;  // a mark may still be arriving
      if (have == 3) scanned_ = line_begin_ = 3;
    }
  }
  for (; scanned_ < held_.size(); ++scanned_) {
    const char c = held_[scanned_];
    if (c == '>' && scanned_ == line_begin_) {
      form_ = form::fasta;
      fasta_.skipped_lines(std::count(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(scanned_), '\n'));
      fasta_.feed(held_.data() + scanned_, held_.size() - scanned_);
      break;
    }
    if (c == '\n') {
      line_begin_ = scanned_ + 1;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      form_ = form::lines;
      break;
    }
  }
  if (form_ == form::unknown && !at_end) return;
  if (form_ != form::fasta) {
    form_ = form::lines;
    lines_.feed(held_.data(), held_.size());
  }
  std::string().swap(held_);
}

bool list_reader::finish() {
  if (form_ == form::unknown) decide(true);
  return form_ == form::fasta ? fasta_.finish() : lines_.finish();
}

const odd_bytes& list_reader::odd() const { return form_ == form::fasta ? fasta_.census.found : lines_.census.found; }

tir_list list_reader::take() { return std::move(form_ == form::fasta ? fasta_.list : lines_.list); }

}  // namespace kestravin
