# Seeded TIR list of mutated families, for tests that need a realistic list
# without shipping one:
#
#   awk -v seed=7 -v lines=1500 [-v min=30 -v max=150] -f scripts/gen_tirs.awk > list.dat
#
# Each family is a random ancestor and members carrying substitutions and
# 1-3 base indels at a per-family rate, so scores spread over a range; about a
# third of the members are reverse-complemented (DiffStrand edges), one line
# in ten is unrelated, and the lines are shuffled. The random numbers come
# from the Park-Miller generator in plain arithmetic, exact in any awk's
# doubles, so a seed gives the same list in mawk, gawk or busybox awk.
BEGIN {
    if (seed == "") seed = 1
    if (lines == "") lines = 1500
    if (min == "") min = 30
    if (max == "") max = 150
    state = seed % 2147483647
    if (state <= 0) state += 2147483646
    split("A C G T", base, " ")
    comp["A"] = "T"; comp["C"] = "G"; comp["G"] = "C"; comp["T"] = "A"

    n = 0
    while (n < lines) {
        if (below(10) == 0) { out[++n] = randseq(min + below(max - min + 1)); continue }
        anc = randseq(min + below(max - min + 1))
        rate = 20 + below(130)          # events per thousand bases
        size = 2 + below(12)
        for (m = 0; m < size && n < lines; m++) {
            s = (m == 0) ? anc : mutate(anc, rate)
            if (m > 0 && below(3) == 0) s = revcomp(s)
            out[++n] = s
        }
    }
    for (i = n; i > 1; i--) { j = 1 + below(i); t = out[i]; out[i] = out[j]; out[j] = t }
    for (i = 1; i <= n; i++) print out[i]
}

function below(k) {
    state = (16807 * state) % 2147483647
    return state % k
}

function randseq(len,    s, i) {
    s = ""
    for (i = 0; i < len; i++) s = s base[1 + below(4)]
    return s
}

# 70% substitutions, 15% insertions, 15% deletions; lengths stay within
# min..max so that every line is a plausible TIR.
function mutate(a, rate,    s, i, c, k, r) {
    s = ""
    for (i = 1; i <= length(a); i++) {
        c = substr(a, i, 1)
        if (below(1000) >= rate) { s = s c; continue }
        r = below(100)
        if (r < 70) {
            do k = base[1 + below(4)]; while (k == c)
            s = s k
        } else if (r < 85) {
            s = s c randseq(1 + below(3))
        } else {
            i += below(3)
        }
    }
    if (length(s) > max) s = substr(s, 1, max)
    while (length(s) < min) s = s base[1 + below(4)]
    return s
}

function revcomp(a,    s, i) {
    s = ""
    for (i = length(a); i >= 1; i--) s = s comp[substr(a, i, 1)]
    return s
}
