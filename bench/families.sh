#!/usr/bin/env bash
# Families benchmark: TIR families from Kestravin's edges against those of the
# clustering tools TE annotators already use, on a planted genome whose
# families are known, scored against the truth.
#
#   bash bench/families.sh                          # builds build/Kestravin if needed
#   SEEDS="1 2" THREADS=4 KESTRAVIN=build/Kestravin bash bench/families.sh
#   KESTRAVIN_SETTINGS="c200=200; 80/80,c0=--identity --min-identity 0.8 --min-coverage 0.8 0" bash bench/families.sh
#
# Per seed: bench/families_genome.py plants 40 DNA-transposon families (10 in
# each TIR length class of 25-50, 50-150, 150-500 and 500-1,500 bases; copies
# 0-20% apart, one in six truncated at a TIR's outer end, one in twenty-two
# nested in another copy) in 5.6 Mb of random DNA. Four lists of TIRs:
#   both        the true TIRs, both sides of each element, as they stand on
#               the genome (the right one the reverse complement of the left:
#               the two TIRs of one element are joined on the opposite strand);
#   one         the true TIRs, the left side of each element (every copy in
#               its family's orientation: no strand to find);
#   tirvish     GenomeTools' gt tirvish on the genome ($TIRVISH), the TIRs cut
#               out with gt extractfeat and each mapped to the planted TIR it
#               overlaps most (half of either at least), or to none (then a
#               family of its own);
#   fragments   tirvish with a small x-drop ($TIRVISH_FRAGMENTS), which stops
#               the extension of long TIRs early and returns them in pieces.
# Each list clustered by:
#   kestravin[S]      each Kestravin setting S, families by --families (the
#                     connected components of the edges), and
#   kestravin[S]+mcl  mcl -I $MCL_INFLATION on the same edges (the time is both);
#   cd-hit-est   -c 0.8 -aS 0.8 -G 0 -r 1 -n 5: identity over the local
#                alignment, covering 80% of the shorter sequence, both strands.
#                cd-hit-est's guide gives word size 5 for 0.80-0.85 (4 for
#                0.75-0.8); 5 leaves a 25-base TIR 21 words, and 4 gave the
#                same ARI within 0.01 in every class (seed 1). -l 10 (its
#                default) drops nothing here (no TIR is under 15 bases); -d 0
#                keeps whole names; -M 0 no memory cap.
#   vsearch      --cluster_fast --id 0.8 --strand both --query_cov 0.8: its
#                default identity (columns without terminal gaps), the query
#                (a shorter or equal member against its longer centroid) 80%
#                covered, as -aS (it changed nothing here: the identity decides).
#                --minseqlength 1: by default it drops sequences under 32
#                bases, a third of the shortest class. --wordlength 6 (default
#                8): a 25-base TIR 20% diverged has about 4 mismatches, and a
#                run of 8 matching bases between them is often missing. On the
#                true TIRs (both sides, seed 1) 6 gave ARI 0.82, 8 0.81 and,
#                unexpectedly, 5 only 0.68.
#   mmseqs2      easy-cluster --min-seq-id 0.8 -c 0.8 --cov-mode 1 (target,
#                i.e. member, coverage: its form of -aS), which on nucleotides
#                takes the reverse complement by itself. -e 1000
#                --min-ungapped-score 0: its default E-value (0.001) and
#                ungapped prefilter score (15) refuse even two identical
#                30-base sequences, so they would decide the short classes
#                instead of identity and coverage (with them, ARI 0.61 on the
#                true TIRs of seed 1, against 0.87 without).
# The figures (bench/families_score.py): adjusted Rand index, pair precision
# and recall, mates kept together (the two TIRs of one element, or of one
# tirvish element, in one family), families of 2 or more against the planted
# ones (and the planted found exactly), the largest family's share, and the
# wall seconds; all overall and per length class, one table per list.
#
# Environment (all optional):
#   SEEDS="1 2"          one genome and one set of tables per seed
#   PER_CLASS=10 COPIES=8-28 SIZE=5600000   the genome (families per length
#                        class, copies per family, bases)
#   THREADS=4            threads for every tool
#   KESTRAVIN=bin        the binary (default BUILD/Kestravin, built here)
#   BUILD=build          where it is built
#   KESTRAVIN_SETTINGS   "LABEL=OPTIONS... CUTOFF; ..." (LABEL= may be left out);
#                        default: the documented family settings, the 80/80
#                        filters at cut-off 30 and a plain cut-off of 60
#   KESTRAVIN_VARIANTS=auto   also each setting with --min-identity under
#                        --strand best and --ends free (and both), when the
#                        binary's --help lists those options; "none": not
#   MCL_INFLATION=2
#   TIRVISH, TIRVISH_FRAGMENTS   the two tirvish runs' options
#   WORK=dir             scratch directory (default bench/work-families)
#   LIST_SETTINGS=1      print the Kestravin settings (label, arguments) and stop
#   CHECK=1              check the figures on cases worked by hand, and that
#                        every figure is computed for every list and tool,
#                        well-formed and in range (exit 1 if not)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
SEEDS=${SEEDS:-1 2}
PER_CLASS=${PER_CLASS:-10}
COPIES=${COPIES:-8-28}
SIZE=${SIZE:-5600000}
THREADS=${THREADS:-4}
BUILD=${BUILD:-build}
WORK=${WORK:-bench/work-families}
MCL_INFLATION=${MCL_INFLATION:-2}
KESTRAVIN_VARIANTS=${KESTRAVIN_VARIANTS:-auto}
CHECK=${CHECK:-0}
TIRVISH=${TIRVISH:--mintirlen 20 -maxtirlen 1500 -mintirdist 100 -maxtirdist 10000 -similar 75 -seed 12 -xdrop 20}
TIRVISH_FRAGMENTS=${TIRVISH_FRAGMENTS:--mintirlen 20 -maxtirlen 1500 -mintirdist 100 -maxtirdist 10000 -similar 75 -seed 12 -xdrop 5}
filters="--identity --min-identity 0.8 --min-coverage 0.8"
KESTRAVIN_SETTINGS=${KESTRAVIN_SETTINGS:-80/80,c30=$filters 30; c60=60}
# Debian's python3, which has numpy (a pyenv one may come first on PATH).
python=/usr/bin/python3
[[ -x $python ]] || python=python3

die() { echo "families: $*" >&2; exit 1; }
for tool in gt cd-hit-est vsearch mmseqs mcl; do
  command -v "$tool" >/dev/null || die "$tool is missing (bash scripts/setup.sh --for bench installs it)"
done
"$python" -c 'import numpy' 2>/dev/null || die "$python cannot import numpy (Debian package python3-numpy)"

if [[ -z ${KESTRAVIN:-} ]]; then
  [[ -f $BUILD/CMakeCache.txt ]] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" --target Kestravin >/dev/null
  KESTRAVIN=$BUILD/Kestravin
fi
KESTRAVIN=$(realpath "$KESTRAVIN")
mkdir -p "$WORK"
WORK=$(realpath "$WORK")

# The settings, one "label<TAB>arguments" a line.
help=$("$KESTRAVIN" --help)
settings=$(tr ';' '\n' <<<"$KESTRAVIN_SETTINGS" | awk '
  { sub(/^[ \t]+/, ""); sub(/[ \t]+$/, "") }
  $0 == "" { next }
  { eq = index($0, "="); dash = index($0, "-")
    if (eq && (!dash || eq < dash)) { label = substr($0, 1, eq - 1); args = substr($0, eq + 1) }
    else { label = $0; gsub(/ +/, "_", label); args = $0 }
    sub(/^[ \t]+/, "", args); print label "\t" args }')
if [[ $KESTRAVIN_VARIANTS == auto ]]; then
  variants=()
  grep -qE '^ +--strand[ =,]' <<<"$help" && variants+=("best:--strand best")
  grep -qE '^ +--ends[ =,]' <<<"$help" && variants+=("free:--ends free")
  ((${#variants[@]} == 2)) && variants+=("best,free:--strand best --ends free")
  extra=
  while IFS=$'\t' read -r label args; do
    [[ $args == *--min-identity* ]] || continue
    for v in "${variants[@]+"${variants[@]}"}"; do
      extra+="$label,${v%%:*}"$'\t'"${v#*:} $args"$'\n'
    done
  done <<<"$settings"
  settings+=$'\n'"$extra"
  settings=$(sed '/^$/d' <<<"$settings")
fi

if [[ ${LIST_SETTINGS:-0} == 1 ]]; then
  printf '%s\n' "$settings"
  exit 0
fi

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
cpu=$(awk -F': ' '/^model name/ { m = $2 } /^cpu family/ { f = $2 } /^model\t/ { mo = $2 }
  END { printf "%s (family %s model %s)", m, f, mo }' /proc/cpuinfo)
cpu="$cpu, $(nproc) CPUs available, $THREADS threads per tool"

# cluster LIST NAME: runs every tool on LIST (FASTA), appending to the
# manifest "list, tool, format, file, seconds, truth".
cluster() {
  local list=$1 name=$2 dir=$3 truth=$4 t0 s label args edges fam i=0 words
  mkdir -p "$dir"
  while IFS=$'\t' read -r label args; do
    i=$((i + 1))
    edges=$dir/k$i.edges fam=$dir/k$i.families
    read -ra words <<<"$args"
    t0=$(now)
    "$KESTRAVIN" -q -t "$THREADS" --labels --families "$fam" "${words[@]:0:${#words[@]}-1}" \
      "$list" "$edges" "${words[-1]}"
    s=$(since "$t0")
    printf '%s\t%s\tkestravin\t%s\t%s\t%s\n' "$name" "kestravin[$label]" "$fam" "$s" "$truth" >>"$manifest"
    t0=$(now)
    if [[ -s $edges ]]; then
      cut -f1-3 "$edges" | mcl - --abc -I "$MCL_INFLATION" -te "$THREADS" -o "$dir/k$i.mcl" 2>/dev/null
    else
      : >"$dir/k$i.mcl"
    fi
    printf '%s\t%s\tmcl\t%s\t%s\t%s\n' "$name" "kestravin[$label]+mcl" "$dir/k$i.mcl" \
      "$(awk -v a="$s" -v b="$(since "$t0")" 'BEGIN { printf "%.3f", a + b }')" "$truth" >>"$manifest"
  done <<<"$settings"

  t0=$(now)
  cd-hit-est -i "$list" -o "$dir/cdhit" -c 0.8 -aS 0.8 -G 0 -r 1 -n 5 -d 0 -M 0 -T "$THREADS" >"$dir/cdhit.log"
  printf '%s\tcd-hit-est\tcdhit\t%s\t%s\t%s\n' "$name" "$dir/cdhit.clstr" "$(since "$t0")" "$truth" >>"$manifest"

  t0=$(now)
  vsearch --cluster_fast "$list" --id 0.8 --strand both --query_cov 0.8 --minseqlength 1 --wordlength 6 \
    --threads "$THREADS" --uc "$dir/vsearch.uc" --quiet 2>"$dir/vsearch.log"
  printf '%s\tvsearch\tuc\t%s\t%s\t%s\n' "$name" "$dir/vsearch.uc" "$(since "$t0")" "$truth" >>"$manifest"

  t0=$(now)
  rm -rf "$dir/mmseqs.tmp"
  mmseqs easy-cluster "$list" "$dir/mmseqs" "$dir/mmseqs.tmp" --min-seq-id 0.8 -c 0.8 --cov-mode 1 \
    -e 1000 --min-ungapped-score 0 --threads "$THREADS" -v 1 >"$dir/mmseqs.log"
  printf '%s\tmmseqs2\tmmseqs\t%s\t%s\t%s\n' "$name" "$dir/mmseqs_cluster.tsv" "$(since "$t0")" "$truth" >>"$manifest"
}

# tirvish NAME OPTIONS: tirvish on the seed's genome, its TIRs in NAME.fa
# and their truth in NAME.truth.
tirvish() {
  local name=$1 opts=$2
  # shellcheck disable=SC2086
  gt tirvish -index genome $opts >"$name.gff3"
  gt gff3 -sort "$name.gff3" >"$name.sorted.gff3"
  gt extractfeat -type terminal_inverted_repeat -matchdescstart -seqid -coords -seqfile genome.fa \
    "$name.sorted.gff3" >"$name.fa"
  "$python" "$root/bench/families_score.py" truth-tirvish planted/tirs.tsv "$name.fa" >"$name.truth"
}

lists="both one tirvish fragments"
status=0
if [[ $CHECK == 1 ]]; then
  "$python" "$root/bench/families_score.py" selftest || status=1
fi
for seed in $SEEDS; do
  dir=$WORK/seed$seed
  rm -rf "$dir"
  mkdir -p "$dir"
  cd "$dir"
  "$python" "$root/bench/families_genome.py" --seed "$seed" --out planted --per-class "$PER_CLASS" \
    --copies "$COPIES" --size "$SIZE"
  cp planted/genome.fa genome.fa
  awk -F'\t' -v OFS='\t' '{ print $1, $3, $4, $2, $9 }' planted/tirs.tsv >both.truth
  awk -F'\t' -v OFS='\t' '$5 == "L" { print $1, $3, $4, "-", $9 }' planted/tirs.tsv >one.truth
  cp planted/both.fa both.fa
  cp planted/one.fa one.fa
  gt suffixerator -db genome.fa -indexname genome -dna -mirrored -tis -suf -lcp -des -ssp -sds
  tirvish tirvish "$TIRVISH"
  tirvish fragments "$TIRVISH_FRAGMENTS"
  manifest=$dir/manifest.tsv
  : >"$manifest"
  for list in $lists; do
    cluster "$dir/$list.fa" "$list" "$dir/run-$list" "$dir/$list.truth"
  done
  "$python" "$root/bench/families_score.py" score "$manifest" >metrics.tsv
  echo "## Families benchmark, seed $seed: $(grep -v '^>' genome.fa | tr -d '\n' | wc -c) bases," \
    "$(wc -l <planted/elements.tsv) elements of $(cut -f2 planted/elements.tsv | sort -u | wc -l) families" \
    "($(awk -F'\t' '$9 != "-"' planted/elements.tsv | wc -l) truncated," \
    "$(awk -F'\t' '$10 != "-"' planted/elements.tsv | wc -l) nested);" \
    "tirvish: $(awk -F'\t' '$2 != "-"' tirvish.truth | wc -l) of $(wc -l <tirvish.truth) TIRs mapped," \
    "fragments: $(awk -F'\t' '$2 != "-"' fragments.truth | wc -l) of $(wc -l <fragments.truth)"
  echo
  "$python" "$root/bench/families_score.py" table metrics.tsv "$cpu"
  echo
  if [[ $CHECK == 1 ]]; then
    tools=$(cut -f2 "$manifest" | awk '!seen[$0]++' | tr '\n' ' ')
    if "$python" "$root/bench/families_score.py" check metrics.tsv "$lists" "$tools"; then
      echo "families check, seed $seed: every figure of $(wc -w <<<"$tools") tools on $(wc -w <<<"$lists") lists computed and in range"
    else
      status=1
    fi
  fi
  cd "$root"
done
exit $status
