// Seeded generator of a TIR list made of mutated families, for the end-to-end
// benchmark. The same arguments give the same bytes on any platform: all
// randomness comes from splitmix64 and plain integer arithmetic, never from
// <random> distributions, whose output differs between standard libraries.
//
//   gen_workload SEED LINES MIN_LEN MAX_LEN OUT [SINGLETON_PERCENT]
//
// Each family is a random ancestor plus members carrying substitutions and
// small indels at a per-family rate, so within-family scores span a range
// instead of all sitting at the top. About a third of the non-founding
// members are reverse-complemented, which is what makes DiffStrand edges
// appear. A few lines carry a lower-case (soft-masked) stretch or a run of N,
// so the case-folding and unknown-byte scoring paths are exercised as well.
// Finally all lines are shuffled, so family members are not neighbours and
// every row of the all-pairs loop sees a mix of related and unrelated lines.
// SINGLETON_PERCENT (default 10) is the share of unrelated lines; 0 with
// LINES=2 gives exactly one related pair, which the long case uses.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct SplitMix64 {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Modulo bias is irrelevant here; determinism is what matters.
    uint64_t below(uint64_t n) { return next() % n; }
    long range(long lo, long hi) { return lo + (long)below((uint64_t)(hi - lo + 1)); }
    // True with probability per_million / 1e6.
    bool chance(uint64_t per_million) { return below(1000000) < per_million; }
};

const char kBases[4] = {'A', 'C', 'G', 'T'};

std::string random_seq(SplitMix64& r, long len) {
    std::string s((size_t)len, 'A');
    for (char& c : s) c = kBases[r.below(4)];
    return s;
}

std::string revcomp(const std::string& s) {
    std::string o(s.rbegin(), s.rend());
    for (char& c : o) {
        switch (c) {
            case 'A': case 'a': c = 'T'; break;
            case 'C': case 'c': c = 'G'; break;
            case 'G': case 'g': c = 'C'; break;
            case 'T': case 't': c = 'A'; break;
            default: c = 'N';
        }
    }
    return o;
}

// Per-position events at rate per_million: 70% substitution, 15% insertion,
// 15% deletion. Insertions and deletions are 1-3 bases, as in real TIR copies
// where short indels dominate.
std::string mutate(SplitMix64& r, const std::string& anc, uint64_t per_million) {
    std::string out;
    out.reserve(anc.size() + anc.size() / 8 + 4);
    for (size_t i = 0; i < anc.size(); ++i) {
        if (!r.chance(per_million)) { out.push_back(anc[i]); continue; }
        uint64_t kind = r.below(100);
        if (kind < 70) {
            char c;
            do c = kBases[r.below(4)]; while (c == anc[i]);
            out.push_back(c);
        } else if (kind < 85) {
            out.push_back(anc[i]);
            for (long k = r.range(1, 3); k > 0; --k) out.push_back(kBases[r.below(4)]);
        } else {
            i += (size_t)r.range(0, 2);  // this base plus up to two more dropped
        }
    }
    return out;
}

// Keep every line inside [min_len, max_len] so the length distribution is the
// one asked for, even after indels.
void clamp_len(SplitMix64& r, std::string& s, long min_len, long max_len) {
    if ((long)s.size() > max_len) s.resize((size_t)max_len);
    while ((long)s.size() < min_len) s.push_back(kBases[r.below(4)]);
}

void decorate(SplitMix64& r, std::string& s) {
    if (s.empty()) return;
    if (r.chance(80000)) {  // 8%: soft-masked stretch
        size_t a = (size_t)r.below(s.size());
        size_t b = a + (size_t)r.range(1, 20);
        for (size_t i = a; i < b && i < s.size(); ++i) s[i] = (char)(s[i] - 'A' + 'a');
    }
    if (r.chance(20000)) {  // 2%: a short run of N
        size_t a = (size_t)r.below(s.size());
        size_t b = a + (size_t)r.range(1, 5);
        for (size_t i = a; i < b && i < s.size(); ++i) s[i] = 'N';
    }
}

bool parse_long(const char* txt, long& out) {
    char* end = nullptr;
    out = std::strtol(txt, &end, 10);
    return end != txt && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr,
                     "usage: %s SEED LINES MIN_LEN MAX_LEN OUT [SINGLETON_PERCENT]\n", argv[0]);
        return 2;
    }
    long seed, lines, min_len, max_len, singleton_pct = 10;
    if (!parse_long(argv[1], seed) || !parse_long(argv[2], lines) ||
        !parse_long(argv[3], min_len) || !parse_long(argv[4], max_len) ||
        (argc == 7 && !parse_long(argv[6], singleton_pct)) || lines < 0 || min_len < 1 ||
        max_len < min_len || singleton_pct < 0 || singleton_pct > 100) {
        std::fprintf(stderr, "gen_workload: bad arguments\n");
        return 2;
    }

    SplitMix64 r{(uint64_t)seed};
    std::vector<std::string> out;
    out.reserve((size_t)lines);

    long singletons = lines * singleton_pct / 100;
    while ((long)out.size() < lines - singletons) {
        long room = lines - singletons - (long)out.size();
        long fam = room < 2 ? room : std::min<long>(room, r.range(2, 24));
        std::string anc = random_seq(r, r.range(min_len, max_len));
        // Divergence 1-20% per family: close families give high scores, the
        // distant ones sit near the cut-off and make the threshold matter.
        uint64_t rate = (uint64_t)r.range(10000, 200000);
        for (long m = 0; m < fam; ++m) {
            std::string s = mutate(r, anc, rate);
            clamp_len(r, s, min_len, max_len);
            if (m > 0 && r.chance(350000)) s = revcomp(s);
            decorate(r, s);
            out.push_back(std::move(s));
        }
    }
    while ((long)out.size() < lines) {
        std::string s = random_seq(r, r.range(min_len, max_len));
        decorate(r, s);
        out.push_back(std::move(s));
    }

    for (size_t i = out.size(); i > 1; --i) std::swap(out[i - 1], out[(size_t)r.below(i)]);

    FILE* f = std::fopen(argv[5], "wb");
    if (!f) { std::perror(argv[5]); return 1; }
    for (const std::string& s : out) {
        std::fwrite(s.data(), 1, s.size(), f);
        std::fputc('\n', f);
    }
    if (std::fclose(f) != 0) { std::perror(argv[5]); return 1; }
    return 0;
}
