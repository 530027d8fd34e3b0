// The TIR list in memory, and reading it: one sequence per line, the line
// feed the only terminator, every other byte kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestravin {

struct tir_list {
  std::vector<uint8_t> codes;    // every line's codes back to back
  std::vector<int64_t> offsets;  // line k spans [offsets[k], offsets[k + 1])
  int32_t size() const { return static_cast<int32_t>(offsets.size()) - 1; }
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

// Splits bytes into lines (no extra line after a final LF). Returns false
// when there are more lines, or a longer line, than a 32-bit index can name.
bool split_lines(const char* data, size_t size, tir_list& list);

// Loads the TIR list at `path`; on failure says why and returns the exit
// status, otherwise -1.
int load_list(const std::string& path, tir_list& list);

}  // namespace kestravin
