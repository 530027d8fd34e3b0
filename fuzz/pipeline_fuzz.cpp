// A whole run in memory on arbitrary file contents: the bytes are split into
// lines (at once and as a stream in pieces, as the loader reads them), sliced
// into parts, and scored by the engine with every kernel variant this CPU can
// run, with and without pruning, the band and the sharing of identical
// lines, against the literal all-pairs algorithm.
//
// Input: byte 0 picks how the cut-off is chosen, bytes 1..4 feed it, byte 5
// the rows per block of the engine's plan, byte 6 the slice (K of N), byte 7
// the size of the pieces the stream is fed in. The rest is the TIR list, byte
// for byte.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compare/engine/engine.h"
#include "compare/dispatch/registry.h"
#include "compare/scheme.h"
#include "driver/io/tir_list.h"
#include "driver/run/parts.h"
#include "list_split.h"
#include "reference.h"

namespace {

constexpr size_t max_text = 4096 - 8;
constexpr size_t max_lines = 80;
// Grid cells of all pairs, both strands: bounds the time of one input.
constexpr int64_t cell_budget = int64_t{1} << 18;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// The file format: lines end at LF only; a last line without one counts, a
// final LF starts no further line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

uint8_t expected_code(char c) {
  switch (c) {
    case 'A': case 'a': return 0;
    case 'C': case 'c': return 1;
    case 'G': case 'g': return 2;
    case 'T': case 't': return 3;
    default: return kestravin::no_code;
  }
}

void check_list(const kestravin::tir_list& list, const std::vector<std::string>& lines, const char* how) {
  if (list.size() != static_cast<int32_t>(lines.size()) || list.offsets.empty() || list.offsets[0] != 0)
    fail(std::string(how) + ": " + std::to_string(list.size()) + " lines, expected " +
         std::to_string(lines.size()));
  for (size_t k = 0; k < lines.size(); ++k) {
    const int64_t begin = list.offsets[k], end = list.offsets[k + 1];
    if (end - begin != static_cast<int64_t>(lines[k].size()))
      fail(std::string(how) + ": line " + std::to_string(k) + " has the wrong length");
    for (size_t p = 0; p < lines[k].size(); ++p)
      if (list.codes[static_cast<size_t>(begin) + p] != expected_code(lines[k][p]))
        fail(std::string(how) + ": line " + std::to_string(k) + " byte " + std::to_string(p) + " coded wrong");
  }
  if (list.codes.size() != static_cast<size_t>(list.offsets.back()))
    fail(std::string(how) + ": codes past the last line");
}

// The lines of an edge list whose row lies in [first, last).
std::string rows_of(const std::string& edges, int32_t first, int32_t last) {
  std::string out;
  size_t at = 0;
  while (at < edges.size()) {
    const size_t end = edges.find('\n', at) + 1;
    const long row = std::strtol(edges.c_str() + at, nullptr, 10);
    if (row >= first && row < last) out.append(edges, at, end - at);
    at = end;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size - 8 > max_text) return 0;
  int32_t raw;
  std::memcpy(&raw, data + 1, sizeof raw);
  int32_t cutoff;
  switch (data[0] % 5) {
    case 0: cutoff = static_cast<int16_t>(raw); break;
    case 1: cutoff = static_cast<int8_t>(raw); break;
    case 2: cutoff = raw; break;
    case 3: cutoff = INT32_MIN; break;
    default: cutoff = INT32_MAX; break;
  }
  const int32_t block_rows = data[5] % 70;  // 0: the engine's own choice
  const int32_t parts = 1 + (data[6] & 7), part = 1 + (data[6] >> 3) % parts;
  const size_t piece = 1 + data[7];
  const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);

  const std::vector<std::string> lines = lines_of(text);
  if (lines.size() > max_lines) return 0;
  int64_t cells = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t j = i + 1; j < lines.size(); ++j)
      cells += 2 * static_cast<int64_t>(lines[i].size()) * static_cast<int64_t>(lines[j].size());
  if (cells > cell_budget) return 0;

  if (reference::split_lines(text) != lines) fail("split_lines(string) disagrees with the line rules");
  kestravin::tir_list list;
  if (!kestravin::split_lines(text.data(), text.size(), list)) fail("split_lines refused a small list");
  check_list(list, lines, "split_lines");
  {
    kestravin::line_reader reader;
    for (size_t at = 0; at < text.size(); at += piece)
      reader.feed(text.data() + at, std::min(piece, text.size() - at));
    if (!reader.finish()) fail("line_reader refused a small list");
    check_list(reader.list, lines, "line_reader in pieces");
  }

  // The slices are consecutive and cover every row.
  const int32_t n = list.size();
  int32_t first = 0, last = 0, expect_first = 0;
  for (int32_t k = 1; k <= parts; ++k) {
    const kestravin::row_range slice = kestravin::part_rows(n, k, parts);
    const int32_t f = slice.first, l = slice.last;
    if (f != expect_first || l < f || l > n) fail("part_rows: slices do not follow each other");
    expect_first = l;
    if (k == part) first = f, last = l;
  }
  if (expect_first != n) fail("part_rows: the slices miss the last rows");

  const std::string expect = rows_of(reference::plain_edges(lines, cutoff), first, last);
  for (const auto& k : kestravin::kernel_variants()) {
    if (!k.supported()) continue;
    // Pruned with the band and duplicates scored once, pruned without either,
    // and neither pruned nor deduplicated.
    for (int mode = 0; mode < 3; ++mode) {
      const bool prune = mode < 2;
      kestravin::plan_options options;
      options.kernels = kestravin::row_kernels::all_on(k);
      options.prune = prune;
      options.band = mode == 0;
      options.dedup = mode == 0;
      options.block_rows = block_rows;
      const std::string got = reference::engine_edges(list, cutoff, options, first, last);
      if (got != expect)
        fail(std::string("engine_edges with ") + k.name + (prune ? " (pruned)" : "") +
             (mode == 0 ? " (band, dedup)" : "") + ", cut-off " +
             std::to_string(cutoff) + ", block " + std::to_string(block_rows) + ", rows " +
             std::to_string(first) + ".." + std::to_string(last) + ":\n" + got + "expected:\n" + expect);
    }
  }
  // The overlap (--ends free), pruned and not.
  const std::string expect_free = rows_of(reference::overlap_edges(lines, cutoff), first, last);
  for (const auto& k : kestravin::kernel_variants()) {
    if (!k.supported()) continue;
    for (const bool prune : {true, false}) {
      kestravin::plan_options options;
      options.kernels = kestravin::row_kernels::all_on(k);
      options.prune = prune;
      options.dedup = prune;
      options.block_rows = block_rows;
      options.ends = kestravin::end_rule::free;
      const std::string got = reference::engine_edges(list, cutoff, options, first, last);
      if (got != expect_free)
        fail(std::string("engine_edges --ends free with ") + k.name + (prune ? " (pruned)" : "") + ", cut-off " +
             std::to_string(cutoff) + ":\n" + got + "expected:\n" + expect_free);
    }
  }
  return 0;
}
