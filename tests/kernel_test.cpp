// Every compiled kernel variant, and the portable 64-lane one, against a plain grid written here from the
// recurrence, on one table of cases: both the batch kernel (exact, and the
// cut-off contract) and the pair kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "compare/dispatch/registry.h"
#include "compare/scheme.h"
#include "batch_builder.h"
#include "generators.h"
#include "kernels_under_test.h"
#include "reference.h"

namespace {

using kestravin::kernel_variant;

struct problem {
  std::string query;
  std::vector<std::string> targets;
  bool pair_only = false;  // too long to lay out as a batch
};

using rng = gen::rng;

using gen::mutate;
using gen::random_sequence;

std::string map_bases(const std::string& s, const char* from, const char* to) {
  std::string out = s;
  for (auto& c : out)
    for (size_t k = 0; from[k]; ++k)
      if (c == from[k]) {
        c = to[k];
        break;
      }
  return out;
}

std::vector<size_t> edge_lengths() {
  std::vector<size_t> l;
  for (size_t k = 0; k <= 70; ++k) l.push_back(k);
  for (size_t k = 120; k <= 135; ++k) l.push_back(k);
  return l;
}

void every_length(rng& r, std::vector<problem>& out) {
  const auto lengths = edge_lengths();
  for (size_t m : lengths) {
    problem p{random_sequence(r, m), {}};
    for (size_t n : lengths) p.targets.push_back(random_sequence(r, n));
    std::shuffle(p.targets.begin(), p.targets.end(), r);
    out.push_back(p);
  }
}

// Lengths on either side of each lane count and of each multiple of it up
// to four (the sizes where a kernel changes how it holds a sequence), in
// batches of 1, 17, 33 and 65 targets: one lane, and one past 16, 32 and 64.
void lane_counts(rng& r, std::vector<problem>& out) {
  const size_t around[] = {15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256, 257};
  const size_t fill[] = {1, 17, 33, 65};
  for (size_t m : around)
    for (size_t count : fill) {
      problem p{random_sequence(r, m), {}};
      for (size_t t = 0; t < count; ++t) p.targets.push_back(random_sequence(r, around[(t * 7 + m) % 18]));
      out.push_back(p);
    }
}

// Empty, one-base and long targets in one batch; relatives among them so that
// scores spread on both sides of the cut-offs.
void mixed(rng& r, std::vector<problem>& out) {
  const size_t queries[] = {0, 1, 2, 700, 1500};
  for (size_t m : queries) {
    problem p{random_sequence(r, m), {}};
    for (int k = 0; k < 5; ++k) {
      p.targets.push_back("");
      p.targets.push_back(random_sequence(r, 1));
      p.targets.push_back(random_sequence(r, 300 + 400 * static_cast<size_t>(k)));
      p.targets.push_back(mutate(r, p.query, 0.05 * k));
    }
    std::shuffle(p.targets.begin(), p.targets.end(), r);
    out.push_back(p);
  }
}

// Families at 30-150 bases, as the row scorer sees them, and unrelated lines
// that are abandoned early once the cut-off is above them all.
void families(rng& r, std::vector<problem>& out) {
  std::uniform_int_distribution<size_t> len(30, 150);
  for (int k = 0; k < 12; ++k) {
    problem p{random_sequence(r, len(r)), {}};
    const int related = k % 3 == 0 ? 0 : 40;
    for (int t = 0; t < 70; ++t)
      p.targets.push_back(t < related ? mutate(r, p.query, 0.02 * (t % 10))
                                      : random_sequence(r, len(r)));
    std::shuffle(p.targets.begin(), p.targets.end(), r);
    out.push_back(p);
  }
  // Long and unrelated: the bound falls far below the cut-off.
  problem p{random_sequence(r, 1500), {}};
  for (int t = 0; t < 3; ++t) p.targets.push_back(random_sequence(r, 1200 + 300 * static_cast<size_t>(t)));
  p.targets.push_back(mutate(r, p.query, 0.3));
  out.push_back(p);
}

// Every pair a match, every pair a transition, every pair a transversion,
// nothing with a code, at a few thousand bases.
void extremes(rng& r, std::vector<problem>& out) {
  std::string q = random_sequence(r, 2000);
  for (auto& c : q)
    if (c == 'N' || c == '\r') c = 'G';
  problem p{q, {}};
  p.targets.push_back(q);
  p.targets.push_back(map_bases(q, "ACGTacgt", "acgtACGT"));
  p.targets.push_back(map_bases(q, "ACGTacgt", "GTACgtac"));
  p.targets.push_back(map_bases(q, "ACGTacgt", "CAGTcagt"));
  p.targets.push_back(map_bases(q, "ACGTacgt", "TGCAtgca"));
  p.targets.push_back(std::string(2000, 'N'));
  p.targets.push_back(q.substr(0, 1300));
  p.targets.push_back(q + q.substr(0, 701));
  out.push_back(p);
  out.push_back({std::string(1500, 'N'), {std::string(1500, 'N'), std::string(1900, '\r')}});
}

// `b` with bases dropped evenly down to `rows`, then `tail` unrelated ones:
// the best path meets row `rows` at b's last column.
std::string thinned(rng& r, const std::string& b, size_t rows, size_t tail) {
  std::string out;
  for (size_t k = 0; k < rows; ++k) out += b[k * b.size() / rows];
  return out + random_sequence(r, tail);
}

// Long related pairs: both sides past 4096 and 8192 bases, some with the best
// path crossing those rows at the last column, so that what one block of
// rows hands the next matters right up to the end.
void long_pairs(rng& r, std::vector<problem>& out) {
  const std::string a = random_sequence(r, 8300);
  out.push_back({a, {mutate(r, a, 0.08)}, true});
  const std::string b = random_sequence(r, 4300);
  out.push_back({b, {thinned(r, b, 4095, 60), thinned(r, b, 4096, 60), thinned(r, b, 4097, 60)}, true});
}

// Best paths that run along the edge of the band a cut-off one above their
// score allows: b = P + C' and a = C + X, aligned by leaving P (p bases) and
// X (x bases) against gaps, so that the path keeps to diagonal p, which is
// the band's edge when that cut-off leaves exactly p + x gaps. C' is C with
// one transition, on a row where a chunk of 16, 32 or 64 rows starts (65), or
// where the pair kernel's second strip of rows does (4097), so the pair
// scores one below the cut-off: any cell next to the edge that stands for
// more than it may lifts it to the cut-off.
void band_edge(rng& r, std::vector<problem>& out) {
  struct shape {
    size_t length, p, x, row;
  };
  const shape shapes[] = {{600, 30, 20, 65}, {600, 20, 20, 65}, {600, 9, 3, 65}, {600, 100, 60, 65}, {600, 25, 0, 65},
                          {4500, 40, 25, 4097}};
  for (const shape& s : shapes) {
    const std::string c = random_sequence(r, s.length, gen::bases);
    const size_t at = s.row - 1;
    const std::string c2 = c.substr(0, at) + map_bases(c.substr(at, 1), "ACGT", "GTAC") + c.substr(at + 1);
    out.push_back({c + random_sequence(r, s.x, gen::bases), {random_sequence(r, s.p, gen::bases) + c2}, s.length > 2000});
  }
}

// A very long line against short ones: pair kernel only.
void long_against_short(rng& r, std::vector<problem>& out) {
  problem p{random_sequence(r, 10000000), {"", random_sequence(r, 1), random_sequence(r, 9)}};
  p.pair_only = true;
  out.push_back(p);
}

// A batch whose low half of lanes is short and high half long, as the row
// scorer lays lines out sorted by length: a wide kernel scores each half at
// half width, both halves live. Then a batch with its upper lanes unused.
void halves(rng& r, std::vector<problem>& out) {
  for (size_t m : {40, 250}) {
    problem p{random_sequence(r, m), {}};
    for (size_t t = 0; t < 32; ++t)
      p.targets.push_back(t % 4 == 0 ? mutate(r, p.query.substr(0, 20 + t), 0.05) : random_sequence(r, 20 + t));
    for (size_t t = 0; t < 32; ++t)
      p.targets.push_back(t % 4 == 0 ? mutate(r, p.query, 0.05 * static_cast<double>(t % 3))
                                     : random_sequence(r, 200 + 3 * t));
    for (size_t t = 0; t < 20; ++t) p.targets.push_back(random_sequence(r, 10 + t));
    out.push_back(p);
  }
}

// Overlaps, for --ends free (and the global mode, which must not care):
// a suffix of one against a prefix of the other (dovetails, either way
// round, with some mutation), one line inside the other, a line against
// itself shifted, and empty lines among them; lengths across the lane
// counts and past the pair kernel's strip of 4096 rows.
void overlaps(rng& r, std::vector<problem>& out) {
  for (size_t m : {0, 1, 7, 16, 33, 64, 65, 130, 300, 4200}) {
    problem p{random_sequence(r, m), {}};
    for (size_t t = 0; t < (m > 1000 ? 14 : 70); ++t) {
      const size_t cut = m ? (t * 7919) % (m + 1) : 0;
      const std::string head = p.query.substr(0, cut), tail = p.query.substr(cut);
      const std::string other = random_sequence(r, (t * 13) % 90);
      switch (t % 7) {
        case 0: p.targets.push_back(mutate(r, tail, 0.05) + other); break;   // query's suffix, target's prefix
        case 1: p.targets.push_back(other + mutate(r, head, 0.05)); break;   // target's suffix, query's prefix
        case 2: p.targets.push_back(other + mutate(r, p.query, 0.1) + random_sequence(r, t % 11)); break;  // query inside
        case 3: p.targets.push_back(p.query.substr(cut / 2, (m - cut) / 2 + 1)); break;  // target inside
        case 4: p.targets.push_back(""); break;
        case 5: p.targets.push_back(random_sequence(r, t)); break;
        default: p.targets.push_back(mutate(r, tail + head, 0.02)); break;  // shifted
      }
    }
    p.pair_only = m > 1000;
    out.push_back(p);
  }
}

struct kernel_case {
  const char* name;
  void (*make)(rng&, std::vector<problem>&);
};
const kernel_case cases[] = {
    {"every_length", every_length}, {"lane_counts", lane_counts}, {"mixed", mixed},
    {"families", families},         {"extremes", extremes},       {"long_pairs", long_pairs},
    {"long_against_short", long_against_short}, {"band_edge", band_edge},
    {"halves", halves}, {"overlaps", overlaps},
};

using kestravin::end_rule;
const end_rule rules[] = {end_rule::global, end_rule::free};

using testing_support::laid_out;
using testing_support::lay_out;

// Counts contract violations and keeps the first few for the message.
struct findings {
  int count = 0;
  std::ostringstream first;
  void add(const std::string& what) {
    if (count++ < 5) first << what << "\n";
  }
};

class KernelDifferential : public ::testing::TestWithParam<std::tuple<size_t, size_t, size_t>> {};

TEST_P(KernelDifferential, MatchesReference) {
  const kernel_variant& k = testing_support::kernels_under_test()[std::get<0>(GetParam())];
  const kernel_case& c = cases[std::get<1>(GetParam())];
  const end_rule ends = rules[std::get<2>(GetParam())];
  if (!k.supported()) GTEST_SKIP() << k.name << " is not supported by this CPU";

  rng r(0x6b657374u + std::get<1>(GetParam()));
  std::vector<problem> problems;
  c.make(r, problems);
  findings bad;
  for (const auto& p : problems) {
    const auto q = kestravin::encode(p.query.data(), p.query.size());
    const int32_t m = static_cast<int32_t>(q.size());
    std::vector<std::vector<uint8_t>> t;
    std::vector<int32_t> want;
    for (const auto& s : p.targets) {
      t.push_back(kestravin::encode(s.data(), s.size()));
      want.push_back(static_cast<int32_t>(ends == end_rule::free ? reference::overlap_score(p.query, s)
                                                                 : reference::score(p.query, s)));
    }
    auto where = [&](size_t l) {
      std::ostringstream o;
      o << "query " << m << " bases, target " << l << " (" << t[l].size() << " bases)";
      return o.str();
    };

    for (size_t l = 0; l < t.size(); ++l) {
      const int32_t n = static_cast<int32_t>(t[l].size());
      const int32_t ab = k.score_pair(q.data(), m, t[l].data(), n, INT32_MIN, true, ends);
      const int32_t ba = k.score_pair(t[l].data(), n, q.data(), m, INT32_MIN, true, ends);
      if (ab != want[l] || ba != want[l])
        bad.add("pair " + where(l) + ": " + std::to_string(ab) + " / " + std::to_string(ba) +
                ", want " + std::to_string(want[l]));
      // A cut-off at the score itself is the narrowest band that must still
      // hold the best path.
      for (int32_t cut : {want[l] - 1, want[l], want[l] + 1, want[l] - 40, INT32_MIN + 1, INT32_MAX})
        for (bool band : {true, false})
          for (const int32_t got : {k.score_pair(q.data(), m, t[l].data(), n, cut, band, ends),
                                    k.score_pair(t[l].data(), n, q.data(), m, cut, band, ends)})
            if (want[l] >= cut ? got != want[l] : got >= cut)
              bad.add("pair at cut-off " + std::to_string(cut) + (band ? "" : " (no band)") + ", " + where(l) +
                      ": " + std::to_string(got) + ", want " + std::to_string(want[l]));
    }
    if (p.pair_only) continue;

    for (size_t first = 0; first < t.size(); first += static_cast<size_t>(k.width)) {
      laid_out lb = lay_out(t, first, k.width);
      lb.b.ends = ends;
      const int32_t used = lb.b.used;
      std::vector<int32_t> got(static_cast<size_t>(k.width));
      k.score_batch(q.data(), m, lb.b, INT32_MIN, got.data());
      for (int32_t l = 0; l < used; ++l)
        if (got[l] != want[first + l])
          bad.add("batch " + where(first + l) + ": " + std::to_string(got[l]) + ", want " +
                  std::to_string(want[first + l]));

      // Cut-offs one below, at and one above some lanes' scores, at and above
      // the batch's best, somewhere inside, and at the extremes.
      const auto lo = std::min_element(want.begin() + first, want.begin() + first + used);
      const auto hi = std::max_element(want.begin() + first, want.begin() + first + used);
      std::vector<int32_t> cutoffs = {*hi, *hi + 1, *hi + 7, *lo, INT32_MIN + 1, INT32_MAX};
      std::uniform_int_distribution<int32_t> lane(0, used - 1), inside(*lo, *hi);
      for (int x = 0; x < 3; ++x) {
        const int32_t s = want[first + lane(r)];
        cutoffs.insert(cutoffs.end(), {s - 1, s, s + 1});
        cutoffs.push_back(inside(r));
      }
      for (int32_t cut : cutoffs)
        for (bool band : {true, false}) {
          kestravin::batch b = lb.b;
          b.band = band;
          k.score_batch(q.data(), m, b, cut, got.data());
          for (int32_t l = 0; l < used; ++l) {
            const int32_t w = want[first + l];
            if (w >= cut ? got[l] != w : got[l] >= cut)
              bad.add("cut-off " + std::to_string(cut) + (band ? "" : " (no band)") + ", " +
                      where(first + l) + ": " + std::to_string(got[l]) + ", want " + std::to_string(w));
          }
        }

      // Each lane its own cut-off, none below the batch's: one below, at
      // and one above its score, far below it, or not wanted (INT32_MAX),
      // drawn lane by lane; the contract holds lane by lane.
      std::vector<int32_t> own(static_cast<size_t>(k.width));
      std::uniform_int_distribution<int32_t> pick(0, 5);
      for (int round = 0; round < 6; ++round)
        for (bool band : {true, false}) {
          const int32_t floor = round == 0 ? INT32_MIN + 1 : *lo - 1 - round * 5;
          for (int32_t l = 0; l < used; ++l) {
            const int32_t w = want[first + l];
            const int32_t choices[] = {w - 1, w, w + 1, w - 30, INT32_MAX, *hi + 1};
            own[l] = std::max(floor, choices[pick(r)]);
          }
          kestravin::batch b = lb.b;
          b.band = band;
          b.cutoffs = own.data();
          k.score_batch(q.data(), m, b, floor, got.data());
          for (int32_t l = 0; l < used; ++l) {
            const int32_t w = want[first + l], cut = own[l];
            if (w >= cut ? got[l] != w : got[l] >= cut)
              bad.add("lane cut-off " + std::to_string(cut) + " (batch " + std::to_string(floor) + ")" +
                      (band ? "" : " (no band)") + ", " + where(first + l) + ": " + std::to_string(got[l]) +
                      ", want " + std::to_string(w));
          }
        }
    }
  }
  EXPECT_EQ(bad.count, 0) << bad.first.str();
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<size_t, size_t, size_t>>& info) {
  return std::string(testing_support::kernels_under_test()[std::get<0>(info.param)].name) + "_" +
         cases[std::get<1>(info.param)].name + (rules[std::get<2>(info.param)] == end_rule::free ? "_free" : "");
}

INSTANTIATE_TEST_SUITE_P(Kernel, KernelDifferential,
                         ::testing::Combine(::testing::Range<size_t>(0, testing_support::kernels_under_test().size()),
                                            ::testing::Range<size_t>(0, std::size(cases)),
                                            ::testing::Range<size_t>(0, std::size(rules))),
                         case_name);

// The CPU features the kernel lists for this machine (/proc/cpuinfo's
// "flags" on x86, "Features" on aarch64), by the names the compiler's flags
// use; empty when it lists none (an emulator that shows the host's).
std::vector<std::string> features_the_kernel_lists() {
#if defined(__aarch64__)
  const std::string field = "Features";
#else
  const std::string field = "flags";
#endif
  std::ifstream in("/proc/cpuinfo");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, field.size(), field) != 0 || line.find(':') == std::string::npos) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string w; words >> w;) out.push_back(w == "sse4_1" ? "sse4.1" : w);
    break;
  }
  return out;
}

// Each variant's run-time check against the kernel's own list of the CPU's
// features: a variant is supported exactly when the kernel lists every
// feature its file is built for. A check that missed a flag would claim a
// CPU it could crash on (SIGILL); a feature it cannot test would refuse
// every CPU. (Run with CPUID masked, the kernel still lists the host's
// features, and the second half fails.)
TEST(Dispatch, SupportedWhenTheKernelListsEveryFeature) {
  for (const auto& k : kestravin::kernel_variants())
    for (const auto& feature : kestravin::variant_features(k))
      EXPECT_TRUE(kestravin::cpu_feature_known(feature)) << k.name << ": " << feature << " cannot be checked at run time";
  EXPECT_EQ(kestravin::required_features("-mavx512f -mbmi2"), (std::vector<std::string>{"avx512f", "bmi2"}));
  EXPECT_TRUE(kestravin::kernel_variants().back().supported());
  EXPECT_STREQ(kestravin::kernel_variants().back().name, "scalar");
  // The tests' portable 64-lane variant is theirs alone.
  EXPECT_EQ(kestravin::find_kernel("generic64"), nullptr);
  EXPECT_STREQ(testing_support::kernels_under_test().back().name, "scalar");

  const std::vector<std::string> listed = features_the_kernel_lists();
  if (listed.empty()) GTEST_SKIP() << "/proc/cpuinfo lists no CPU features for this architecture here";
  for (const auto& k : kestravin::kernel_variants()) {
    std::string missing;
    for (const auto& feature : kestravin::variant_features(k))
      if (std::find(listed.begin(), listed.end(), feature) == listed.end()) missing += " " + feature;
    EXPECT_EQ(k.supported(), missing.empty()) << k.name << (missing.empty() ? ": every feature listed" : ": not listed:" + missing);
  }
}

// NEON is offered on aarch64 builds only, checked for asimd there, and on
// any other build still a name KESTRAVIN_KERNEL knows (this CPU cannot run
// it, which is not the same as a typo).
TEST(Dispatch, NeonOnAarch64Only) {
  const kernel_variant* neon = kestravin::find_kernel("neon");
#if defined(__aarch64__)
  ASSERT_NE(neon, nullptr);
  EXPECT_EQ(kestravin::variant_features(*neon), (std::vector<std::string>{"asimd"}));
  EXPECT_TRUE(kestravin::cpu_has("asimd"));
  EXPECT_TRUE(neon->supported());
  EXPECT_EQ(neon->width, 16);
  // Best first: NEON before the portable kernels.
  EXPECT_STREQ(kestravin::kernel_variants().front().name, "neon");
#else
  EXPECT_EQ(neon, nullptr);
  EXPECT_FALSE(kestravin::cpu_feature_known("asimd"));
  kestravin::kernel_request asked;
  asked.forced = "neon";
  asked.asked = kestravin::choice_asked::forced;
  EXPECT_EQ(kestravin::forced_kernel_problem(asked), "KESTRAVIN_KERNEL=neon: not supported by this CPU");
#endif
}

// The figure pass's kernels hang on the registry's rows: a row's own figure
// file where it has one (avx2, avx512, neon), else the portable file of the
// row built for any architecture (generic), never another flagless row's
// (neon's has no flags either); the scalar variant goes one pair at a time.
TEST(Dispatch, FigureKernelsOfEachVariant) {
  auto first = [](const kernel_variant* k) { return k ? k->figures.by_width[0].kernel : nullptr; };
  for (const auto& k : kestravin::kernel_variants()) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.figures.count, std::string(k.name) == "scalar" ? 0 : 3);
  }
  const kernel_variant* generic = kestravin::find_kernel("generic");
  if (!generic) GTEST_SKIP() << "no vector kernels in this build: the scalar variant is the only one";
  const kernel_variant* own_file[] = {kestravin::find_kernel("avx512bw"), kestravin::find_kernel("avx2"),
                                      kestravin::find_kernel("neon")};
  for (const kernel_variant* k : own_file) {
    if (k) {
      EXPECT_NE(first(k), first(generic)) << k->name;
    }
  }
  if (const kernel_variant* sse41 = kestravin::find_kernel("sse41")) {
    EXPECT_EQ(first(sse41), first(generic));
  }
}

}  // namespace
