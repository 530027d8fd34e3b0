// Reference for the end-to-end benchmark: the whole tool written the plainest
// way there is, so that its output can be trusted without further argument.
// Every alignment fills the full (m+1) x (n+1) Needleman-Wunsch table; no
// banding, no SIMD, no early exit, one thread. It is meant to be slow and
// obviously right, not fast.
//
//   fullgrid_ref <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Lines are numbered from this value in the edge list.
constexpr long kFirstLineNumber = 0;
constexpr int kGap = -2;  // every gap position, end gaps included
constexpr long kDefaultCutoff = 5;

int base_code(unsigned char c) {
    switch (c) {
        case 'A': case 'a': return 0;
        case 'C': case 'c': return 1;
        case 'G': case 'g': return 2;
        case 'T': case 't': return 3;
        default: return -1;
    }
}

int substitution(unsigned char x, unsigned char y) {
    int a = base_code(x), b = base_code(y);
    if (a < 0 || b < 0) return -1;  // unknown bytes never match, not even themselves
    if (a == b) return 2;
    if ((a ^ b) == 2) return 1;  // A/G and C/T: codes 0/2 and 1/3
    return -1;
}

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

struct Aligner {
    int sub[256][256];
    std::vector<int> table;  // reused between pairs to avoid an allocation each

    Aligner() {
        for (int x = 0; x < 256; ++x)
            for (int y = 0; y < 256; ++y) sub[x][y] = substitution((unsigned char)x, (unsigned char)y);
    }

    int score(const std::string& a, const std::string& b) {
        const size_t m = a.size(), n = b.size(), w = n + 1;
        table.resize((m + 1) * w);
        int* H = table.data();
        for (size_t j = 0; j <= n; ++j) H[j] = kGap * (int)j;
        for (size_t i = 1; i <= m; ++i) {
            H[i * w] = kGap * (int)i;
            const int* s = sub[(unsigned char)a[i - 1]];
            for (size_t j = 1; j <= n; ++j) {
                int diag = H[(i - 1) * w + (j - 1)] + s[(unsigned char)b[j - 1]];
                int up = H[(i - 1) * w + j] + kGap;
                int left = H[i * w + (j - 1)] + kGap;
                int best = diag > up ? diag : up;
                H[i * w + j] = best > left ? best : left;
            }
        }
        return H[m * w + n];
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
    // Only LF ends a line; a last line without one still counts, a trailing
    // LF does not open an extra empty line.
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

    std::vector<std::string> rc;
    rc.reserve(seqs.size());
    for (const std::string& s : seqs) rc.push_back(reverse_complement(s));

    Aligner al;
    for (size_t i = 0; i < seqs.size(); ++i) {
        for (size_t j = i + 1; j < seqs.size(); ++j) {
            int same = al.score(seqs[i], seqs[j]);
            if (same >= cutoff) {
                std::fprintf(out, "%ld\t%ld\t%d\tSameStrand\n", (long)i + kFirstLineNumber,
                             (long)j + kFirstLineNumber, same);
                continue;
            }
            int diff = al.score(seqs[i], rc[j]);
            if (diff >= cutoff)
                std::fprintf(out, "%ld\t%ld\t%d\tDiffStrand\n", (long)i + kFirstLineNumber,
                             (long)j + kFirstLineNumber, diff);
        }
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
