// Sizes at the edge of what a run is for: a million lines and a line of ten
// million bases, in memory proportional to the input. Memory is capped as
// address space (RLIMIT_AS), so that a run needing more fails here instead
// of passing on a big machine; peak resident sizes are printed for the log.
#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "driver/io/edge_format.h"
#include "driver/run/parts.h"
#include "generators.h"
#include "process.h"
#include "reference.h"

namespace {

constexpr rlim_t MiB = rlim_t{1} << 20;

// What a run may use: the program, its libraries and thread stacks, plus a
// few bytes per input byte (codes, line offsets, the layout of the lines
// being scored). Nothing may grow with the number of pairs or with the
// width of a kernel times a line's length.
rlim_t proportional_cap(size_t input_bytes) { return 64 * MiB + 8 * static_cast<rlim_t>(input_bytes); }

// Runs the binary under `cap` (none when sanitized: see cli::sanitized).
cli::result run_capped(const cli::sandbox& box, const std::vector<std::string>& args, rlim_t cap,
                       const std::string& what) {
  const rlim_t limit = cli::sanitized ? 0 : cap;
  cli::launch how;
  how.memory_limit = limit;
  const auto e = box.wait(box.start(args, how));
  std::cout << what << ": peak RSS " << e.peak_rss_kb / 1024 << " MiB, address space "
            << (limit ? std::to_string(limit / MiB) + " MiB" : std::string("not capped (sanitized build)"))
            << "\n";
  return e;
}

std::string random_bases(gen::rng& rng, size_t length, const char* alphabet) {
  return gen::random_sequence(rng, length, alphabet);
}

// A million lines cycling through a few distinct sequences (pairs of them
// related on one strand or the other), so the expected edges of any slice
// follow from the scores of the distinct pairs.
TEST(Limits, MillionLines) {
  constexpr int32_t n = 1000000, period = 97, cutoff = 20;
  gen::rng rng(11);
  std::vector<std::string> distinct(period);
  for (int k = 0; k < period; ++k) {
    distinct[k] = random_bases(rng, 12 + rng() % 17, "ACGT");
    if (k % 3 == 1) distinct[k] = efIR(distinct[k - 1]).substr(rng() % 2);
    if (k % 3 == 2) distinct[k] = distinct[k - 2] + "A";
  }
  std::vector<int32_t> same(period * period), diff(period * period);
  for (int a = 0; a < period; ++a)
    for (int b = 0; b < period; ++b) {
      same[a * period + b] = distance_calculate(distinct[a], distinct[b]);
      diff[a * period + b] = distance_calculate(distinct[a], efIR(distinct[b]));
    }
  std::string text;
  for (int32_t k = 0; k < n; ++k) text += distinct[k % period] + "\n";
  cli::sandbox box;
  box.put("in.dat", text);

  for (int32_t part : {1, n / 2, n}) {
    const std::string slice = std::to_string(part) + "/" + std::to_string(n);
    SCOPED_TRACE(slice);
    const kestravin::row_range rows = kestravin::part_rows(n, part, n);
    const int32_t first = rows.first, last = rows.last;
    ASSERT_LT(first, last);
    std::string expect;
    for (int32_t i = first; i < last; ++i)
      for (int32_t j = i + 1; j < n; ++j) {
        const int32_t pair = (i % period) * period + j % period;
        if (same[pair] >= cutoff)
          kestravin::format_edge(expect, i, {j, same[pair], true});
        else if (diff[pair] >= cutoff)
          kestravin::format_edge(expect, i, {j, diff[pair], false});
      }
    ASSERT_FALSE(expect.empty());
    const auto e = run_capped(box, {"--part", slice, "in.dat", "out.dat", std::to_string(cutoff)},
                              proportional_cap(text.size()), "1,000,000 lines, part " + slice);
    ASSERT_EQ(e.status, 0) << e.out;
    EXPECT_TRUE(box.get("out.dat") == expect) << "edges of rows " << first << ".." << last;
  }
}

// One line of ten million bases and one of twenty, in both orders: the long
// one as the row and as the later line. Its bases are A and C only and the
// short line is all T, so the pair's edge comes from the opposite strand
// (T against A or C scores -1 or +1, its complement A against A +2).
TEST(Limits, TenMillionBaseLine) {
  gen::rng rng(12);
  const std::string long_line = random_bases(rng, 10000000, "AC"), short_line(20, 'T');
  const int32_t cutoff = distance_calculate(long_line, short_line) + 1;
  for (bool long_first : {true, false}) {
    SCOPED_TRACE(long_first ? "long line first" : "long line second");
    const std::vector<std::string> lines =
        long_first ? std::vector<std::string>{long_line, short_line} : std::vector<std::string>{short_line, long_line};
    const std::string expect = reference::plain_edges(lines, cutoff);
    ASSERT_NE(expect.find("DiffStrand"), std::string::npos) << expect;
    cli::sandbox box;
    const std::string text = lines[0] + "\n" + lines[1] + "\n";
    box.put("in.dat", text);
    const auto e = run_capped(box, {"in.dat", "out.dat", std::to_string(cutoff)}, proportional_cap(text.size()),
                              long_first ? "10,000,000-base line, then 20" : "20-base line, then 10,000,000");
    ASSERT_EQ(e.status, 0) << e.out;
    EXPECT_EQ(box.get("out.dat"), expect);
  }
}

}  // namespace
