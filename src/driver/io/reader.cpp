#include <algorithm>
#include <climits>
#include <cstring>

#include "compare/scheme.h"
#include "driver/io/tir_list.h"

namespace kestravin {

void line_reader::feed(const char* data, size_t size) {
  const char* end = data + size;
  while (data < end) {
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    const char* stop = lf ? lf : end;
    const size_t span = static_cast<size_t>(stop - data);
    const size_t at = list.codes.size();
    list.codes.resize(at + span);
    for (size_t k = 0; k < span; ++k) list.codes[at + k] = code_of[static_cast<unsigned char>(data[k])];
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

void fasta_reader::feed(const char* data, size_t size) {
  const char* end = data + size;
  while (data < end) {
    if (line_start_) {
      line_start_ = false;
      last_cr_ = false;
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
      for (size_t k = 0; k < span; ++k) list.codes[at + k] = code_of[static_cast<unsigned char>(data[k])];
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
      if (last_cr_ && !header_) list.codes.pop_back();
      if (last_cr_ && header_ && in_name_) list.names.pop_back();
      line_start_ = true;
      ++data;
    }
  }
}

bool fasta_reader::finish() {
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

tir_list list_reader::take() { return std::move(form_ == form::fasta ? fasta_.list : lines_.list); }

}  // namespace kestravin
