// The run: command line, loading the TIR list, scoring all pairs, writing the
// edge list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare.h"

namespace kestravin {

// The whole program; returns the exit status.
int kestravin_main(int argc, char** argv);

// atoi-like: leading white space, optional sign, digits up to the first other
// byte, none gives 0; values past the 32-bit range saturate.
int32_t parse_cutoff(const char* text);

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

// Splits bytes into lines (line feed only; no extra line after a final LF).
// Returns false when there are more lines, or a longer line, than a 32-bit
// index can name.
bool split_lines(const char* data, size_t size, tir_list& list);
std::vector<std::string> split_lines(const std::string& data);

// Rows [first, last) of the K-th of N slices, balanced by pair count.
void part_rows(int32_t n, int32_t k, int32_t parts, int32_t& first, int32_t& last);

// Appends the edge line "i\tj\tscore\tLabel\n".
void format_edge(std::string& out, int32_t i, const edge& e);

// The edge list of the literal algorithm: distance_calculate on both strands
// of every pair, the opposite strand against efIR of the later line.
std::string plain_edges(const std::vector<std::string>& lines, int32_t cutoff);

// The edge list computed by the engine, rows [first, last) only.
std::string engine_edges(const tir_list& list, int32_t cutoff, const plan_options& options,
                         int32_t first, int32_t last);

}  // namespace kestravin
