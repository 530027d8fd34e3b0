// Sizes at the edge of what a run is for: a million lines, a line of ten
// million bases, and less memory than the input needs. Memory is capped as
// address space (RLIMIT_AS), so that a run needing more fails here instead
// of passing on a big machine; peak resident sizes are printed for the log.
#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "driver/edge_format.h"
#include "driver/parts.h"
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
    int32_t first, last;
    kestravin::part_rows(n, part, n, first, last);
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

// Lines cost at least an 8-byte offset each, so forty million of them (or
// twenty million with one base) cannot fit in 256 MiB whatever else the run
// does: it must say so and stop.
TEST(Limits, OutOfMemoryIsReported) {
  if (cli::sanitized) GTEST_SKIP() << "AddressSanitizer's allocator handles exhaustion itself";
  struct oom_case {
    const char* name;
    std::string text;
    const char* threads;
  };
  std::string one_base_lines;
  for (int k = 0; k < 20000000; ++k) one_base_lines += "A\n";
  const oom_case cases[] = {
      {"forty million empty lines", std::string(40000000, '\n'), "1"},
      {"twenty million one-base lines, four threads", one_base_lines, "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::sandbox box;
    box.put("in.dat", c.text);
    const auto r = box.run({"-t", c.threads, "in.dat", "out.dat", "0"}, cli::with_memory(256 * MiB));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "out of memory\n");
  }
}

// Under any address-space limit at which the program can start at all, a run
// either completes or reports that memory ran out: never a crash or an abort.
TEST(Limits, AnyMemoryLimitEndsCleanly) {
  if (cli::sanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  gen::rng rng(13);
  std::string text;
  std::string family = random_bases(rng, 60, "ACGT");
  for (int k = 0; k < 40; ++k) text += (k % 2 ? family : efIR(family)).substr(rng() % 10) + "\n";
  const std::string expect = reference::plain_edges(reference::split_lines(text), 50);
  ASSERT_FALSE(expect.empty());
  cli::sandbox box;
  box.put("in.dat", text);

  // The smallest limit (in MiB) under which the program reaches its main.
  rlim_t floor = 1;
  while (floor < 256 && box.run({"--version"}, cli::with_memory(floor * MiB)).status != 0) ++floor;
  ASSERT_LT(floor, 256u);
  for (const char* threads : {"1", "3", "8"}) {
    int completed = 0;
    for (rlim_t mb = floor; mb <= floor + 96; mb += 2) {
      SCOPED_TRACE(std::string("-t ") + threads + ", " + std::to_string(mb) + " MiB");
      const auto r = box.run({"-t", threads, "in.dat", "out.dat", "50"}, cli::with_memory(mb * MiB));
      if (r.status == 0) {
        ++completed;
        EXPECT_EQ(box.get("out.dat"), expect);
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "out of memory\n");
      }
    }
    EXPECT_GT(completed, 0) << "no run completed even with " << floor + 96 << " MiB";
  }
}

// The same for lines long enough that the single-pair kernel's working
// memory (linear in the longer line) is what runs out, with every pair
// scored: at one thread that memory is taken on the main thread while the
// thread that flushes output runs beside it.
TEST(Limits, AnyMemoryLimitEndsCleanlyWithLongLines) {
  if (cli::sanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  struct long_case {
    const char* name;
    std::vector<std::string> lines;
  };
  gen::rng rng(14);
  const long_case cases[] = {
      {"100, 300,000 and 100 bases", {std::string(100, 'A'), std::string(300000, 'A'), std::string(100, 'A')}},
      {"300,000, 100 and 100 bases", {std::string(300000, 'A'), std::string(100, 'A'), std::string(100, 'A')}},
      {"1,200,000 and 400 bases", {random_bases(rng, 1200000, "ACGT"), random_bases(rng, 400, "ACGT")}},
  };
  const char* const cutoff = "-2147483648";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = reference::join(c.lines);
    const std::string expect = reference::plain_edges(c.lines, INT32_MIN);
    cli::sandbox box;
    box.put("in.dat", text);
    rlim_t floor = 1;
    while (floor < 256 && box.run({"--version"}, cli::with_memory(floor * MiB)).status != 0) ++floor;
    ASSERT_LT(floor, 256u);
    for (const char* threads : {"1", "3", "8"}) {
      int completed = 0;
      // One thread is the case that once aborted: every MiB there.
      const rlim_t step = threads[0] == '1' ? 1 : 3;
      for (rlim_t mb = floor; mb <= floor + 96; mb += step) {
        SCOPED_TRACE(std::string("-t ") + threads + ", " + std::to_string(mb) + " MiB");
        const auto r = box.run({"-t", threads, "in.dat", "out.dat", cutoff}, cli::with_memory(mb * MiB));
        if (r.status == 0) {
          ++completed;
          EXPECT_EQ(box.get("out.dat"), expect);
        } else {
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(r.out, "out of memory\n");
          EXPECT_EQ(r.err, "");
        }
      }
      EXPECT_GT(completed, 0) << "no run completed even with " << floor + 96 << " MiB";
    }
  }
}

// Two 100,000-base lines score correctly in well under 100 MB of address
// space (the binary, its libraries and thread stacks included).
TEST(Limits, LongLinesInLittleMemory) {
  if (cli::sanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  cli::sandbox box;
  std::string a(100000, 'A'), b(100000, 'A');
  for (size_t k = 0; k < b.size(); k += 10) b[k] = 'G';  // transitions: +1 each
  box.put("in.dat", a + "\n" + b + "\n");
  const auto r = box.run({"in.dat", "out.dat", "0"}, cli::with_memory(100u << 20));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(box.get("out.dat"), "0\t1\t190000\tSameStrand\n");
}

}  // namespace
