#!/usr/bin/env bash
# Runs the genome-to-families recipe of doc/recipes.md, its code blocks
# marked "<!-- genome: NAME -->" exactly as the page shows them and in its
# order, on a synthetic genome whose TIR elements are known
# (scripts/gen_genome.awk), with GenomeTools and Kestravin, and checks:
#  - the install block puts the README's build/Kestravin under ~/.local (a
#    scratch HOME whose src/kestravin is this clone), and the blocks after
#    it run that Kestravin from PATH;
#  - the FASTA names map back to the GFF3 as the page says: record N is the
#    N-th terminal_inverted_repeat line of the sorted GFF3 (its header's place
#    and tirs.where's are that line's), its sequence is the genome's bases
#    there, and records 2k-1 and 2k are the TIRs of the k-th element;
#  - tirvish found both TIRs of every planted element, and nothing else;
#  - every planted family's TIRs are in one Kestravin family, and no
#    Kestravin family holds TIRs of two planted families.
# Then the families benchmark (bench/families.sh) on a small planted genome,
# checked for its figures being computed, well-formed and in range for every
# list and tool (not for their values, which the benchmark reports); and the
# library recipe of the same page (scripts/library_recipe_test.sh).
#
# Environment (optional): KESTRAVIN=path/to/Kestravin, run in place of the
# installed one (build/ is still built and installed, as the page says).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
t0=$SECONDS
bash scripts/setup.sh --tests

# The README's build (the program alone: the install block needs no more).
[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target Kestravin >/dev/null
# The binary the checks after the page's blocks run: the given one, or the
# README's build that the install block installs.
if [[ -n ${KESTRAVIN:-} ]]; then bin=$(realpath "$KESTRAVIN"); else bin=$root/build/Kestravin; fi

work=$(mktemp -d)
failed=1
trap 'if ((failed)); then echo "genome recipe: work files kept in $work" >&2; else rm -rf "$work"; fi' EXIT
mkdir -p "$work/bin" "$work/run" "$work/home/src"
ln -s "$root" "$work/home/src/kestravin"
[[ -n ${KESTRAVIN:-} ]] && ln -s "$bin" "$work/bin/Kestravin"
page=$root/doc/recipes.md
problems=0
problem() { echo "genome recipe: $*" >&2; problems=$((problems + 1)); }

names=$(sed -n 's/^<!-- genome: \(.*\) -->$/\1/p' "$page")
[[ $(tr '\n' ' ' <<<"$names") == "install index tirvish extract families where " ]] ||
  { problem "$page marks the blocks \"$(tr '\n' ' ' <<<"$names")\", not install index tirvish extract families where"; exit 1; }
block() {
  awk -v name="$1" '
    $0 == "<!-- genome: " name " -->" {mark = 1; next}
    mark && !inside && /^```sh$/ {inside = 1; next}
    mark && !inside {mark = 0}
    inside && /^```$/ {exit}
    inside {print}' "$page"
}

cd "$work/run"
awk -v seed=5 -v genome=genome.fa -v truth=../planted.tsv -f "$root/scripts/gen_genome.awk"
for name in $names; do
  cmd=$(block "$name")
  s0=$(date +%s.%N)
  if ! HOME=$work/home PATH=$work/bin:$work/home/.local/bin:$PATH bash -e -o pipefail -c "$cmd" >../"$name".out 2>../"$name".err; then
    problem "the block \"$name\" failed:"
    sed 's/^/    /' <<<"$cmd" >&2
    tail -n 20 ../"$name".err >&2
    exit 1
  fi
  awk -v a="$s0" -v b="$(date +%s.%N)" -v n="$name" 'BEGIN { printf "genome recipe: %s: %.2f s\n", n, b - a }'
  if [[ $name == install ]]; then
    [[ -x $work/home/.local/bin/Kestravin ]] || { problem "the install block left no ~/.local/bin/Kestravin"; exit 1; }
    [[ -n ${KESTRAVIN:-} || $(tail -n 1 ../install.out) == "$work/home/.local/bin/Kestravin" ]] ||
      { problem "after the install block, Kestravin on PATH is '$(tail -n 1 ../install.out)'"; exit 1; }
    cmp -s "$work/home/.local/bin/Kestravin" "$root/build/Kestravin" ||
      { problem "~/.local/bin/Kestravin is not the README's build/Kestravin"; exit 1; }
  fi
done

# 1. Names against the GFF3, and each record's bases against the genome.
mismatch=$(awk -F'\t' '
  FILENAME == ARGV[1] { if (/^>/) { split(substr($0, 2), w, " "); chr = w[1]; next } seq[chr] = seq[chr] $0; next }
  FILENAME == ARGV[2] { if ($3 == "terminal_inverted_repeat") { n++; place[n] = $1 ":" $4 "-" $5; lo[n] = $4; hi[n] = $5; on[n] = $1 } next }
  FILENAME == ARGV[3] { where[$1] = $2 ":" $3 "-" $4; next }
  /^>/ { if (rec) check(); rec = $0; bases = ""; next }
  { bases = bases $0 }
  END {
    if (rec) check()
    if (k != n) print "tirs.fa has " k " records, the GFF3 " n " TIRs"
  }
  function check(   name, want) {
    k++
    name = "terminal_inverted_repeat_" k
    want = ">" name " [seqid " place[k] " ?]"
    if (rec != want) print "record " k " is \"" rec "\", want \"" want "\""
    if (where[name] != place[k]) print "tirs.where has " name " at " where[name] ", the GFF3 at " place[k]
    if (bases != substr(seq[on[k]], lo[k], hi[k] - lo[k] + 1)) print "record " k " is not the bases of " place[k]
  }' genome.fa genome.tirs.sorted.gff3 tirs.where tirs.fa)
[[ -z $mismatch ]] || problem "$mismatch"
# Records 2k-1 and 2k are the TIRs of the k-th element, as the page says.
pairs=$(awk -F'\t' '$5 != "terminal_inverted_repeat_element" int((NR + 1) / 2) {print $1 " is of " $5}' tirs.where)
[[ -z $pairs ]] || problem "$pairs"

# 2. Each TIR to the planted element it lies in.
awk -F'\t' -v OFS='\t' 'NR == FNR { name[NR] = $1; fam[NR] = $2; chr[NR] = $3; lo[NR] = $4; hi[NR] = $5; m = NR; next }
  { el = "none"; f = "none"
    for (k = 1; k <= m; k++) if (chr[k] == $2 && $3 <= hi[k] && $4 >= lo[k]) { el = name[k]; f = fam[k] }
    print $1, el, f }' ../planted.tsv tirs.where >../tir_element.tsv
found=$(awk -F'\t' '$2 != "none" {n[$2]++} END {for (e in n) if (n[e] == 2) k++; print k + 0}' ../tir_element.tsv)
planted=$(wc -l <../planted.tsv)
stray=$(awk -F'\t' '$2 == "none"' ../tir_element.tsv | wc -l)
((found == planted && stray == 0)) ||
  problem "tirvish found both TIRs of $found of the $planted planted elements, and $stray TIRs outside them"

# 3. Planted families against Kestravin's.
verdict=$(awk -F'\t' 'NR == FNR { fam[$1] = $3; next }
  { if (!($1 in fam)) { print "tirs.families names " $1 ", which tirs.where does not"; next }
    seen[$1] = 1
    p = fam[$1]
    if ((p, $2) in pair) next
    pair[p, $2] = 1; parts[p]++; holds[$2] = holds[$2] ? holds[$2] " " p : p; if (p != "none") nf[$2]++ }
  END {
    for (t in fam) if (!(t in seen)) print t " has no line in tirs.families"
    for (p in parts) if (p != "none" && parts[p] != 1) print p " is split over " parts[p] " Kestravin families"
    for (f in nf) if (nf[f] > 1) print "Kestravin family " f " merges " holds[f]
  }' ../tir_element.tsv tirs.families)
[[ -z $verdict ]] || problem "$verdict"
if [[ $(wc -l <tirs.families.where) != "$(wc -l <tirs.families)" ]] ||
  awk -F'\t' 'NF != 6 {bad = 1} END {exit !bad}' tirs.families.where; then
  problem "tirs.families.where is not each family line with the four columns of tirs.where"
fi

# 4. The families benchmark, small: 8 families in 0.3 Mb.
recipe_passed=$((problems == 0))
s0=$(date +%s.%N)
if SEEDS=3 PER_CLASS=2 COPIES=4-8 SIZE=300000 THREADS=2 CHECK=1 KESTRAVIN=$bin WORK=$work/families \
  bash "$root/bench/families.sh" >../families.out 2>&1; then
  bench_passed=1
  grep '^families \(check\|selftest\)' ../families.out
  # The check refuses figures out of range, at odds with their counts, or
  # a tool missing.
  metrics=$work/families/seed3/metrics.tsv
  tools=$(awk -F'\t' 'NR > 1 && !seen[$2]++ { printf "%s ", $2 }' "$metrics")
  for bad in '$4 == "ari" && $3 == "2" { $5 = 1.5 }' '$4 == "precision" && $3 == "all" { $5 = $5 * 0.5 + 0.001 }' \
    '$4 == "mates" && $1 == "both" { $5 = "NA" }' '$2 == "vsearch" { next }'; do
    awk -F'\t' -v OFS='\t' "NR > 1 && $bad { print }" "$metrics" >../bad.tsv
    if /usr/bin/python3 "$root/bench/families_score.py" check ../bad.tsv "both one tirvish fragments" "$tools" 2>/dev/null; then
      problem "the families check passes figures changed by: $bad"
      bench_passed=0
    fi
  done
else
  bench_passed=0
  problem "bash bench/families.sh on a small genome failed:"
  tail -n 20 ../families.out >&2
fi
awk -v a="$s0" -v b="$(date +%s.%N)" 'BEGIN { printf "genome recipe: families benchmark: %.2f s\n", b - a }'

# 5. The library recipe after it, on two genomes of its own.
if KESTRAVIN=$bin bash "$root/scripts/library_recipe_test.sh" >../library.out 2>&1; then
  library_passed=1
  grep '^library recipe: .*\(from its planted\|classified\|took\)' ../library.out
else
  library_passed=0
  problem "bash scripts/library_recipe_test.sh failed:"
  tail -n 20 ../library.out >&2
fi

families=$(cut -f2 tirs.families | sort -u | wc -l)
echo "genome recipe: $(grep -c '^>' genome.fa) sequences of $(grep -v '^>' genome.fa | tr -d '\n' | wc -c) bases, $planted elements of $(cut -f2 ../planted.tsv | sort -u | wc -l) families planted; tirvish found $found, $(wc -l <tirs.where) TIRs; $(wc -l <tirs.edges) edges, $families families"
echo "genome recipe: took $((SECONDS - t0)) s"
if ((problems)); then
  echo "genome recipe: $((recipe_passed + bench_passed + library_passed)) passed, $((3 - recipe_passed - bench_passed - library_passed)) failed"
  exit 1
fi
failed=0
echo "genome recipe: 3 passed, 0 failed"
