#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "run.h"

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
  if (pending_ > static_cast<uint64_t>(INT32_MAX) ||
      list.offsets.size() > static_cast<size_t>(INT32_MAX))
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

bool split_lines(const char* data, size_t size, tir_list& list) {
  line_reader reader;
  reader.feed(data, size);
  const bool ok = reader.finish();
  list = std::move(reader.list);
  return ok;
}

std::vector<std::string> split_lines(const std::string& data) {
  // The same lines as the coded split: every line but the last is followed
  // by exactly one line feed, so line k starts k bytes later in the text.
  tir_list list;
  split_lines(data.data(), data.size(), list);
  std::vector<std::string> lines;
  for (int32_t k = 0; k < list.size(); ++k)
    lines.push_back(data.substr(static_cast<size_t>(list.offsets[k] + k),
                                static_cast<size_t>(list.offsets[k + 1] - list.offsets[k])));
  return lines;
}

void part_rows(int32_t n, int32_t k, int32_t parts, int32_t& first, int32_t& last) {
  // Pairs in rows before r: r(n-1) - r(r-1)/2; the slice starts at the first
  // row at or past its share of the pairs.
  auto before = [n](int64_t r) { return r * (n - 1) - r * (r - 1) / 2; };
  const int64_t total = n > 1 ? before(n) : 0;
  auto start_of = [&](int64_t part) -> int32_t {  // part in [0, parts]
    if (part <= 0) return 0;
    if (part >= parts) return n;
    const __int128 target = static_cast<__int128>(total) * part;  // compare before(r)*parts
    int64_t lo = 0, hi = n;
    while (lo < hi) {
      const int64_t mid = (lo + hi) / 2;
      if (static_cast<__int128>(before(mid)) * parts >= target) hi = mid; else lo = mid + 1;
    }
    return static_cast<int32_t>(lo);
  };
  first = start_of(k - 1);
  last = start_of(k);
}

void format_edge(std::string& out, int32_t i, const edge& e) {
  // Three 32-bit numbers, three tabs and the label fit in 56 bytes.
  const size_t at = out.size();
  out.resize(at + 56);
  char* const begin = &out[at];
  char* const end = begin + 56;
  char* p = std::to_chars(begin, end, i).ptr;
  *p++ = '\t';
  p = std::to_chars(p, end, e.j).ptr;
  *p++ = '\t';
  p = std::to_chars(p, end, e.score).ptr;
  *p++ = '\t';
  std::memcpy(p, e.same_strand ? "SameStrand\n" : "DiffStrand\n", 11);
  out.resize(static_cast<size_t>(p + 11 - out.data()));
}

std::string plain_edges(const std::vector<std::string>& lines, int32_t cutoff) {
  std::vector<std::string> reverse;
  for (const auto& s : lines) reverse.push_back(efIR(s));
  std::string out;
  const int32_t n = static_cast<int32_t>(lines.size());
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      const int32_t same = distance_calculate(lines[i], lines[j]);
      const int32_t diff = distance_calculate(lines[i], reverse[j]);
      if (same >= cutoff)
        format_edge(out, i, {j, same, true});
      else if (diff >= cutoff)
        format_edge(out, i, {j, diff, false});
    }
  return out;
}

std::string engine_edges(const tir_list& list, int32_t cutoff, const plan_options& options,
                         int32_t first, int32_t last) {
  plan_options limited = options;
  limited.row_limit = last;
  pair_plan* plan = make_plan(list.codes.data(), list.offsets.data(), list.size(), cutoff, limited);
  row_scratch scratch;
  std::vector<edge> row;
  std::string out;
  for (int32_t i = first; i < last; ++i) {
    row.clear();
    score_row(*plan, i, scratch, row);
    for (const auto& e : row) format_edge(out, i, e);
  }
  free_plan(plan);
  return out;
}

}  // namespace kestravin
