# Writes a TIR list whose families are known by construction: a few random
# seed sequences, each copied several times with point substitutions and
# small insertions and deletions (some copies reverse-complemented, so that
# both strands give edges), plus lone random sequences that belong to no
# family. The lines are shuffled so that families interleave. With these
# lengths (45 to 60 bases) and mutation rates, at cut-off 60 every pair
# within a family is an edge and no pair across families is.
#
#   awk -f scripts/families.awk -v list=families.dat -v truth=families.truth
#
# truth gets "line<TAB>family" for every line (0-based, as in the edge list);
# a lone sequence's family is named "single-N". The generator is its own
# Park-Miller random source, so every awk writes the same files.
function rnd(n) { state = (state * 16807) % 2147483647; return state % n }
function base() { return substr("ACGT", 1 + rnd(4), 1) }
function random_seq(len,   s, p) { s = ""; for (p = 0; p < len; p++) s = s base(); return s }
function mutate(a,   s, p, r) {
  s = ""
  for (p = 1; p <= length(a); p++) {
    r = rnd(1000)
    if (r < 20) continue                       # deletion
    if (r < 40) s = s base()                   # insertion before this base
    s = s (r >= 40 && r < 80 ? base() : substr(a, p, 1))  # substitution
  }
  return s
}
function revcomp(a,   s, p) { s = ""; for (p = length(a); p >= 1; p--) s = s substr("TGCA", index("ACGT", substr(a, p, 1)), 1); return s }
BEGIN {
  state = 20251220
  split("7 5 4 3", size, " ")
  n = 0
  for (f = 1; f <= 4; f++) {
    seed = random_seq(45 + rnd(16))
    for (c = 0; c < size[f]; c++) {
      s = mutate(seed)
      if (c % 3 == 2) s = revcomp(s)
      seq[n] = s; fam[n] = "family-" f; n++
    }
  }
  for (k = 1; k <= 2; k++) { seq[n] = random_seq(45 + rnd(16)); fam[n] = "single-" k; n++ }
  for (k = n - 1; k > 0; k--) { j = rnd(k + 1); t = seq[k]; seq[k] = seq[j]; seq[j] = t; t = fam[k]; fam[k] = fam[j]; fam[j] = t }
  for (k = 0; k < n; k++) { print seq[k] > list; print k "\t" fam[k] > truth }
}
