# A seeded synthetic genome with TIR transposons planted in it, for the
# genome-to-families recipe test:
#
#   awk -v seed=5 -v genome=genome.fa -v truth=planted.tsv -f scripts/gen_genome.awk
#
# Random DNA (two records, chr1 and chr2) with copies of a few element families
# inserted into it. Each family is an ancestral element: a random TIR, a
# random inside, the TIR's reverse complement; each copy is the ancestor
# with substitutions and 1-2 base indels at its family's rate (so the two
# TIRs of a copy differ too), inserted on either strand at a random site
# whose 4-8 bases before it are repeated after it (the target site
# duplication). Copies lie at least 10,500 bases apart, beyond the
# 10,000 that gt tirvish looks at by default, so that two copies in opposite
# orientation are not taken for one element's TIRs.
#
# With -v families=N the ancestors come from a stream of their own, seeded
# by N, and the copies, their places and the DNA around them from seed: two
# seeds and one families value give two genomes that share their families
# (without it one stream draws everything, as it always has). With
# -v consensus=FILE, FILE gets "family<TAB>TIR<TAB>element" for each
# family: its ancestral TIR, the left one as the element's forward strand
# has it, and the whole ancestral element.
#
# truth gets "element<TAB>family<TAB>chromosome<TAB>start<TAB>end<TAB>strand
# <TAB>rate" for every copy: start and end 1-based and inclusive, the element
# without its TSDs, rate the events per thousand bases. The random numbers
# are the Park-Miller generator in plain arithmetic, exact in the doubles of
# any awk, so a seed gives the same genome whichever awk runs it.
BEGIN {
  if (seed == "") seed = 1
  state = seed % 2147483647
  if (state <= 0) state += 2147483646
  if (genome == "" || truth == "") { print "gen_genome.awk: set genome and truth" > "/dev/stderr"; exit 2 }
  split("A C G T", base, " ")
  comp["A"] = "T"; comp["C"] = "G"; comp["G"] = "C"; comp["T"] = "A"

  # family: copies, TIR length, inside length, events per thousand bases
  nf = split("famA 5 150 700 5;famB 4 210 1100 15;famC 4 180 600 20;famD 3 250 900 10", families_of, ";")
  n = 0
  if (families != "") {
    ancestors = families % 2147483647
    if (ancestors <= 0) ancestors += 2147483646
  }
  for (f = 1; f <= nf; f++) {
    split(families_of[f], a, " ")
    if (families != "") { copies = state; state = ancestors }
    tir = randseq(a[3])
    anc = tir randseq(a[4]) revcomp(tir)
    if (families != "") { ancestors = state; state = copies }
    if (consensus != "") print a[1] "\t" tir "\t" anc > consensus
    for (c = 1; c <= a[2]; c++) {
      n++
      name[n] = a[1] "-" c; fam[n] = a[1]; rate[n] = a[5]
      el[n] = mutate(anc, a[5])
      strand[n] = below(2) ? "-" : "+"
      if (strand[n] == "-") el[n] = revcomp(el[n])
    }
  }
  # Shuffled, so that the families interleave along the chromosome.
  for (i = n; i > 1; i--) {
    j = 1 + below(i)
    t = el[i]; el[i] = el[j]; el[j] = t; t = name[i]; name[i] = name[j]; name[j] = t
    t = fam[i]; fam[i] = fam[j]; fam[j] = t; t = rate[i]; rate[i] = rate[j]; rate[j] = t
    t = strand[i]; strand[i] = strand[j]; strand[j] = t
  }
  # Two chromosomes, with a description after the name as genome FASTA
  # files have them.
  half = int((n + 1) / 2)
  for (i = 1; i <= n; i++) {
    if (i == 1 || i == half + 1) {
      if (i > 1) chromosome(chr, seq)
      chr = i == 1 ? "chr1" : "chr2"
      seq = randseq(10500 + below(1500))
    }
    tsd = randseq(4 + below(5))
    start = length(seq) + length(tsd) + 1
    seq = seq tsd el[i]
    print name[i] "\t" fam[i] "\t" chr "\t" start "\t" start + length(el[i]) - 1 "\t" strand[i] "\t" rate[i] > truth
    seq = seq tsd randseq(10500 + below(1500))
  }
  chromosome(chr, seq)
}

function chromosome(id, seq,    p) {
  print ">" id " synthetic, seed " seed > genome
  for (p = 1; p <= length(seq); p += 60) print substr(seq, p, 60) > genome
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

# rate events per thousand bases: 80% substitutions, 10% insertions and
# 10% deletions of 1 or 2 bases.
function mutate(a, rate,    s, i, c, k, r) {
  s = ""
  for (i = 1; i <= length(a); i++) {
    c = substr(a, i, 1)
    if (below(1000) >= rate) { s = s c; continue }
    r = below(10)
    if (r < 8) {
      do k = base[1 + below(4)]; while (k == c)
      s = s k
    } else if (r < 9) {
      s = s c randseq(1 + below(2))
    } else {
      i += below(2)
    }
  }
  return s
}

function revcomp(a,    s, i) {
  s = ""
  for (i = length(a); i >= 1; i--) s = s comp[substr(a, i, 1)]
  return s
}
