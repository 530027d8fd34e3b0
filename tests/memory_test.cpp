// Less memory than a run needs: under any address-space limit a run ends
// with its edges or with "out of memory", never a crash. Memory is capped as
// address space (RLIMIT_AS), so that a run needing more fails here instead
// of passing on a big machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "generators.h"
#include "process.h"
#include "reference.h"

namespace {

constexpr rlim_t MiB = rlim_t{1} << 20;

// Runs `in.dat` at `cutoff` on 1, 3 and 8 threads under every address-space
// limit from the least at which the program starts up to 96 MiB above it
// (every `step` MiB, `one_thread_step` at one thread): each run ends with
// the expected edges or with "out of memory", and at least one completes.
void sweep_limits(const cli::sandbox& box, const char* cutoff, const std::string& expect, rlim_t step,
                  rlim_t one_thread_step) {
  rlim_t floor = 1;
  while (floor < 256 && box.run({"--version"}, cli::with_memory(floor * MiB)).status != 0) ++floor;
  ASSERT_LT(floor, 256u);
  for (const char* threads : {"1", "3", "8"}) {
    int completed = 0;
    const rlim_t by = threads[0] == '1' ? one_thread_step : step;
    for (rlim_t mb = floor; mb <= floor + 96; mb += by) {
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

// Lines cost at least an 8-byte offset each, so forty million of them (or
// twenty million with one base) cannot fit in 256 MiB whatever else the run
// does: it must say so and stop.
TEST(Memory, OutOfMemoryIsReported) {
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
TEST(Memory, AnyMemoryLimitEndsCleanly) {
  if (cli::sanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  gen::rng rng(13);
  std::string text;
  std::string family = gen::random_sequence(rng, 60, "ACGT");
  for (int k = 0; k < 40; ++k) text += (k % 2 ? family : efIR(family)).substr(rng() % 10) + "\n";
  const std::string expect = reference::plain_edges(reference::split_lines(text), 50);
  ASSERT_FALSE(expect.empty());
  cli::sandbox box;
  box.put("in.dat", text);

  sweep_limits(box, "50", expect, 2, 2);
}

// The same for lines long enough that the single-pair kernel's working
// memory (linear in the longer line) is what runs out, with every pair
// scored: at one thread that memory is taken on the main thread while the
// thread that flushes output runs beside it.
TEST(Memory, AnyMemoryLimitEndsCleanlyWithLongLines) {
  if (cli::sanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  struct long_case {
    const char* name;
    std::vector<std::string> lines;
  };
  gen::rng rng(14);
  const long_case cases[] = {
      {"100, 300,000 and 100 bases", {std::string(100, 'A'), std::string(300000, 'A'), std::string(100, 'A')}},
      {"300,000, 100 and 100 bases", {std::string(300000, 'A'), std::string(100, 'A'), std::string(100, 'A')}},
      // The pair kernel's memory grows with the longer line, its time with both:
      // a short side of 100 keeps the memory of the case and a quarter of its
      // time (the scalar build runs some three hundred of these).
      {"1,200,000 and 100 bases", {gen::random_sequence(rng, 1200000, "ACGT"), gen::random_sequence(rng, 100, "ACGT")}},
  };
  const char* const cutoff = "-2147483648";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = reference::join(c.lines);
    const std::string expect = reference::plain_edges(c.lines, INT32_MIN);
    cli::sandbox box;
    box.put("in.dat", text);
    // One thread is the case that once aborted: every MiB there.
    sweep_limits(box, cutoff, expect, 3, 1);
  }
}

// Two 100,000-base lines score correctly in well under 100 MB of address
// space (the binary, its libraries and thread stacks included).
TEST(Memory, LongLinesInLittleMemory) {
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
