// A list against a library through the engine, on arbitrary bytes: the
// lines are split into a list and a library, and a part of the list's rows
// is scored by the library plan with every kernel variant this CPU can run,
// with and without pruning, the band and the sharing of duplicates, and at a
// lowered long-line limit, against the literal pairs (distance_calculate of
// the line and the record, and of the line and efIR of the record).
//
// Input: byte 0 picks how the cut-off is chosen (its high bit: rows taken
// last first), bytes 1..4 feed it, byte 5 where the lines split into list
// and library, byte 6 the rows scored, byte 7 the long-line limit. The rest
// is the lines, list then library, byte for byte.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/engine/engine.h"
#include "compare/engine/plan.h"
#include "compare/dispatch/registry.h"
#include "driver/io/edge_format.h"
#include "driver/io/tir_list.h"
#include "reference.h"

namespace {

// Inputs past these are skipped: at most 80 lines, and 2^18 grid cells over
// all pairs of a line and a record, both strands, which bounds the time of
// one input.
struct input_limits {
  size_t text = 4096 - 8, lines = 80;
  int64_t cells = int64_t{1} << 18;
};

std::vector<std::string> slice(const std::vector<std::string>& lines, size_t from, size_t to) {
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from),
                                  lines.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const input_limits limit;
  if (size < 8 || size - 8 > limit.text) return 0;
  int32_t raw;
  std::memcpy(&raw, data + 1, sizeof raw);
  const int pick = data[0] & 3;
  const int32_t cutoff = pick == 0   ? INT32_MIN
                         : pick == 1 ? static_cast<int32_t>(static_cast<int8_t>(raw))
                         : pick == 2 ? static_cast<int32_t>(static_cast<int16_t>(raw))
                                     : raw;
  const bool backwards = data[0] & 0x80;
  const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);
  const std::vector<std::string> lines = reference::split_lines(text);
  if (lines.size() > limit.lines) return 0;
  const size_t split = data[5] % (lines.size() + 1);
  const std::vector<std::string> list_lines = slice(lines, 0, split);
  const std::vector<std::string> library_lines = slice(lines, split, lines.size());
  int64_t cells = 0;
  for (const auto& a : list_lines)
    for (const auto& b : library_lines) cells += 2 * static_cast<int64_t>(a.size()) * static_cast<int64_t>(b.size());
  if (cells > limit.cells) return 0;

  const kestravin::tir_list list = reference::read_list(reference::join(list_lines));
  const kestravin::tir_list library = reference::read_list(reference::join(library_lines));
  if (list.size() != static_cast<int32_t>(list_lines.size()) ||
      library.size() != static_cast<int32_t>(library_lines.size())) {
    std::fprintf(stderr, "the lines read back differ in number\n");
    std::abort();
  }
  const int32_t n = list.size();
  const int32_t first = (data[6] & 15) % (n + 1);
  const int32_t last = n - (data[6] >> 4) % (n - first + 1);
  const int32_t long_line = data[7] & 1 ? 1 + (data[7] >> 1) % 64 : 0;

  std::string expect;
  std::vector<std::string> reverse;
  for (const auto& r : library_lines) reverse.push_back(efIR(r));
  for (int32_t i = first; i < last; ++i)
    for (size_t j = 0; j < library_lines.size(); ++j) {
      const int32_t same = distance_calculate(list_lines[i], library_lines[j]);
      const int32_t diff = distance_calculate(list_lines[i], reverse[j]);
      if (same >= cutoff)
        kestravin::format_edge(expect, i, {static_cast<int32_t>(j), same, true});
      else if (diff >= cutoff)
        kestravin::format_edge(expect, i, {static_cast<int32_t>(j), diff, false});
    }

  for (const auto& k : kestravin::kernel_variants()) {
    if (!k.supported()) continue;
    // Pruned with the band and duplicates shared, pruned without either,
    // and neither pruned nor shared.
    for (int mode = 0; mode < 3; ++mode) {
      kestravin::plan_options options;
      options.kernels = kestravin::row_kernels::all_on(k);
      options.prune = mode < 2;
      options.band = mode == 0;
      options.dedup = mode == 0;
      options.long_line = long_line;
      options.row_limit = last;
      const kestravin::code_strings records = library.strings();
      const kestravin::owned_plan plan = kestravin::make_plan(list.strings(), &records, cutoff, options);
      kestravin::row_scratch scratch;
      std::vector<std::vector<kestravin::edge>> rows(static_cast<size_t>(last - first));
      for (int32_t r = 0; r < last - first; ++r) {
        const int32_t i = backwards ? last - 1 - r : first + r;
        kestravin::score_row(*plan, i, scratch, rows[static_cast<size_t>(i - first)]);
      }
      std::string got;
      for (int32_t i = first; i < last; ++i)
        for (const auto& e : rows[static_cast<size_t>(i - first)]) kestravin::format_edge(got, i, e);
      if (got != expect) {
        std::fprintf(stderr, "library plan with %s mode %d, cut-off %d, long line %d, rows %d..%d of %d against %d:\n%s"
                     "expected:\n%s", k.name, mode, cutoff, long_line, first, last, n, library.size(), got.c_str(),
                     expect.c_str());
        std::abort();
      }
    }
  }
  return 0;
}
