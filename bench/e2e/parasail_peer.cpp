// Peer for the end-to-end benchmark: the same job as Kestravin, done with
// parasail's striped/scan Needleman-Wunsch, as a competent user of a general
// SIMD alignment library would write it. Same command line, same output.
//
//   parasail_peer <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]
//
// Short lines: one 16-bit query profile per row i, reused for every j > i and
// for both strands (parasail_nw_scan_profile_16). Long lines: 16-bit cells
// would saturate, so any pair whose score could leave the 16-bit range goes
// to parasail_nw_scan_32 instead; a two-line file of 50 kb lines therefore
// runs nw_scan_32 only. parasail picks SSE4.1/AVX2/... at run time, so this
// is built without -march.

#include <parasail.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr long kFirstLineNumber = 0;
constexpr long kDefaultCutoff = 5;
// parasail charges a gap of length k as open + (k-1)*extend, so open ==
// extend == 2 is exactly 2 per gap position, end gaps included (NW).
constexpr int kOpen = 2, kExtend = 2;
// |score| <= 2*(m+n) for these scores; below this bound 16-bit cells cannot
// saturate, and parasail's own saturation flag is still checked as a backstop.
constexpr size_t kMax16Sum = 16000;

std::string reverse_complement(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (size_t k = s.size(); k-- > 0;) {
        switch (s[k]) {
            case 'A': case 'a': r.push_back('T'); break;
            case 'C': case 'c': r.push_back('G'); break;
            case 'G': case 'g': r.push_back('C'); break;
            case 'T': case 't': r.push_back('A'); break;
            default: r.push_back('N');
        }
    }
    return r;
}

// parasail_matrix_create folds case (a scores as A) and sends every other
// byte to one extra "unknown" index, which it scores 0. Here unknown bytes
// must score -1 against everything, themselves included, and A/G, C/T get 1,
// so every cell is set explicitly.
parasail_matrix_t* make_matrix() {
    parasail_matrix_t* m = parasail_matrix_create("ACGT", 2, -1);
    if (!m) return nullptr;
    for (int x = 0; x < m->size; ++x) {
        for (int y = 0; y < m->size; ++y) {
            int v;
            if (x >= 4 || y >= 4) v = -1;
            else if (x == y) v = 2;
            else if ((x ^ y) == 2) v = 1;  // A(0)/G(2), C(1)/T(3)
            else v = -1;
            parasail_matrix_set_value(m, x, y, v);
        }
    }
    return m;
}

int take_score(parasail_result_t* r) {
    if (!r) {
        std::fprintf(stderr, "parasail_peer: parasail returned no result\n");
        std::exit(1);
    }
    int s = parasail_result_get_score(r);
    parasail_result_free(r);
    return s;
}

struct Scorer {
    const parasail_matrix_t* matrix;

    int wide(const std::string& a, const std::string& b) const {
        return take_score(parasail_nw_scan_32(a.data(), (int)a.size(), b.data(), (int)b.size(), kOpen,
                                              kExtend, matrix));
    }

    // profile is the 16-bit profile of a, or null when a is too long for one.
    int score(const std::string& a, const parasail_profile_t* profile, const std::string& b) const {
        // parasail rejects empty sequences; NW of empty vs b is all gaps.
        if (a.empty() || b.empty()) return -2 * (int)(a.size() + b.size());
        if (!profile || a.size() + b.size() >= kMax16Sum) return wide(a, b);
        parasail_result_t* r = parasail_nw_scan_profile_16(profile, b.data(), (int)b.size(), kOpen, kExtend);
        if (r && parasail_result_is_saturated(r)) {
            parasail_result_free(r);
            return wide(a, b);
        }
        return take_score(r);
    }
};

bool read_lines(const char* path, std::vector<std::string>& lines) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::string all;
    char buf[1 << 16];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, got);
    bool ok = !std::ferror(f);
    std::fclose(f);
    size_t start = 0;
    while (start < all.size()) {
        size_t lf = all.find('\n', start);
        if (lf == std::string::npos) lf = all.size();
        lines.emplace_back(all, start, lf - start);
        start = lf + 1;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]\n",
                     argv[0]);
        return 2;
    }
    long cutoff = kDefaultCutoff;
    if (argc == 4) {
        char* end = nullptr;
        errno = 0;
        cutoff = std::strtol(argv[3], &end, 10);
        if (end == argv[3] || *end != '\0' || errno != 0) {
            std::fprintf(stderr, "bad MinScoreCutOff: %s\n", argv[3]);
            return 2;
        }
    }

    std::vector<std::string> seqs;
    if (!read_lines(argv[1], seqs)) {
        std::perror(argv[1]);
        return 1;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    parasail_matrix_t* matrix = make_matrix();
    if (!matrix) {
        std::fprintf(stderr, "parasail_peer: cannot build matrix\n");
        return 1;
    }

    std::vector<std::string> rc;
    rc.reserve(seqs.size());
    for (const std::string& s : seqs) rc.push_back(reverse_complement(s));

    Scorer sc{matrix};
    for (size_t i = 0; i + 1 < seqs.size(); ++i) {
        const std::string& a = seqs[i];
        parasail_profile_t* prof = nullptr;
        if (!a.empty() && a.size() < kMax16Sum) {
            prof = parasail_profile_create_16(a.data(), (int)a.size(), matrix);
            if (!prof) {
                std::fprintf(stderr, "parasail_peer: cannot build profile\n");
                return 1;
            }
        }
        for (size_t j = i + 1; j < seqs.size(); ++j) {
            int same = sc.score(a, prof, seqs[j]);
            if (same >= cutoff) {
                std::fprintf(out, "%ld\t%ld\t%d\tSameStrand\n", (long)i + kFirstLineNumber,
                             (long)j + kFirstLineNumber, same);
                continue;
            }
            int diff = sc.score(a, prof, rc[j]);
            if (diff >= cutoff)
                std::fprintf(out, "%ld\t%ld\t%d\tDiffStrand\n", (long)i + kFirstLineNumber,
                             (long)j + kFirstLineNumber, diff);
        }
        if (prof) parasail_profile_free(prof);
    }
    parasail_matrix_free(matrix);
    if (std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
