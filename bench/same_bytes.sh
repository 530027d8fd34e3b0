#!/usr/bin/env bash
# Two builds of Kestravin, byte for byte: every file and stream each writes
# (standard output, standard error, exit status, the edge list, the node
# and family tables, the run record, the summary) compared with cmp, on the
# workloads of bench/perf.sh and the README's examples. A change meant to
# move no byte (a rearrangement of the code) must pass it. The summary's
# timings, CPU time and peak memory differ from run to run: those keys are
# blanked before the compare, nothing else.
#
#   OLD=/path/Kestravin NEW=build/Kestravin bash bench/same_bytes.sh
#
# Environment (optional): WORK=dir (default bench/work-same), GEN=the
# workload generator (default: built from this tree into WORK/build),
# FAMILY_LINES=2000 MANY_LINES=5000 HUGE_LINES=20000 (bench/perf.sh's sizes).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
: "${OLD:?OLD=binary to compare against}" "${NEW:?NEW=binary to check}"
OLD=$(realpath "$OLD") NEW=$(realpath "$NEW")
WORK=${WORK:-$ROOT/bench/work-same}
FAMILY_LINES=${FAMILY_LINES:-2000} MANY_LINES=${MANY_LINES:-5000} HUGE_LINES=${HUGE_LINES:-20000}
mkdir -p "$WORK"
if [ -z "${GEN:-}" ]; then
  cmake -S "$ROOT" -B "$WORK/build" -DCMAKE_BUILD_TYPE=Release -DKESTRAVIN_TESTS=OFF >/dev/null
  cmake --build "$WORK/build" --target gen_workload -j4 >/dev/null
  GEN=$WORK/build/bench/e2e/gen_workload
fi
fail=0 cases=0

# The workloads of bench/perf.sh.
gen=$GEN
source bench/workloads.sh

# Blanks the values that are measured, not computed (the figure kernels
# are chosen by timing a row of the run, so they may differ run to run).
blank() {
  sed -E 's/^(  "(kernel_figures|kernel_planned_seconds|kernel_choice_seconds|kernel_timings_us|wall_seconds|cpu_seconds|peak_rss_kib)": ).*$/\1-/' "$1"
}

# same NAME DIR_SETUP COMMAND: runs COMMAND (with Kestravin on PATH) in a
# fresh copy of DIR_SETUP for each binary and compares everything.
same() {
  local name=$1 setup=$2 cmd=$3 side
  cases=$((cases + 1))
  for side in old new; do
    rm -rf "$WORK/$side"
    cp -r "$setup" "$WORK/$side"
    mkdir -p "$WORK/bin-$side"
    ln -sf "$([ $side = old ] && echo "$OLD" || echo "$NEW")" "$WORK/bin-$side/Kestravin"
    local rc=0
    (cd "$WORK/$side" && PATH=$WORK/bin-$side:$PATH bash -c "$cmd" >"$WORK/$side.stdout" 2>"$WORK/$side.stderr") || rc=$?
    echo "$rc" >"$WORK/$side.rc"
    for f in "$WORK/$side"/*.json; do [ -f "$f" ] && { blank "$f" >"$f.blank"; rm "$f"; }; done
  done
  local bad=""
  for s in stdout stderr rc; do cmp -s "$WORK/old.$s" "$WORK/new.$s" || bad+=" $s"; done
  if ! diff -q <(cd "$WORK/old" && find . -type f | sort) <(cd "$WORK/new" && find . -type f | sort) >/dev/null; then
    bad+=" (the files written differ in name)"
  fi
  while read -r f; do
    cmp -s "$WORK/old/$f" "$WORK/new/$f" || bad+=" $f"
  done < <(cd "$WORK/old" && find . -type f | sort)
  local files
  files=$(cd "$WORK/new" && find . -type f | wc -l)
  if [ -n "$bad" ]; then
    echo "DIFFERS $name:$bad"
    fail=1
  else
    printf 'same    %-22s exit %s, %d files, %s bytes written\n' "$name" "$(cat "$WORK/new.rc")" "$files" \
      "$(cd "$WORK/new" && find . -type f -exec cat {} + | cat - "$WORK/new.stdout" "$WORK/new.stderr" | wc -c)"
  fi
}

# bench/perf.sh's cases, each with every side file and the summary, and a
# --resume of a file cut in half, under the record of a run in its first
# moments (a checkpoint of no bytes, the digest of nothing): the finished
# run's record vouches for the whole file and would refuse the cut one.
while read -r name in cut thr; do
  bench_input "$in"
  rm -rf "$WORK/setup" && mkdir -p "$WORK/setup" && ln -s "$WORK/$in.dat" "$WORK/setup/in.dat"
  same "$name" "$WORK/setup" "Kestravin -q -t $thr --stats s.json --nodes n.tsv --families f.tsv in.dat out.edges $cut"
  same "$name/resume" "$WORK/setup" \
    "Kestravin -q -t $thr in.dat out.edges $cut && head -c \$((\$(wc -c <out.edges) / 2)) out.edges >cut && mv cut out.edges && sed -i 's/^state: .*/state: running, 0 bytes, digest 99aa06d3014798d86001c324468d497f/' out.edges.kestravin && Kestravin -q --resume -t $thr --stats s.json in.dat out.edges $cut"
done <<'CASES'
family5 family 5 1
family60 family 60 1
unrelated150 unrelated 150 1
many5_t1 many 5 1
many60_t1 many 60 1
many5_all many 5 0
many60_all many 60 0
wide wide 60 1
long long 60 1
copies copies 60 1
oneline oneline 60 1
huge200_all huge 200 0
CASES

# Against a library: the family list against the first 300 lines of the
# many list, with --best, --nodes and the figures.
head -n 300 "$WORK/many.dat" >"$WORK/library.dat"
rm -rf "$WORK/setup" && mkdir -p "$WORK/setup"
ln -s "$WORK/family.dat" "$WORK/setup/in.dat" && ln -s "$WORK/library.dat" "$WORK/setup/lib.dat"
same against "$WORK/setup" "Kestravin -q -t 4 --against lib.dat --nodes n.tsv --stats s.json in.dat out.edges 40"
same against-part "$WORK/setup" "Kestravin -q --against lib.dat --part 3/4 --nodes n.tsv in.dat out.edges 40"
same against-best-identity "$WORK/setup" \
  "Kestravin -q -t 4 --against lib.dat --best 2 --identity --min-identity 0.6 --stats s.json in.dat out.edges 40"
same identity-filters "$WORK/setup" \
  "Kestravin -q --identity --min-coverage 0.5 --min-aligned 40 --stats s.json --part 2/3 in.dat out.edges 30"
same refused "$WORK/setup" "Kestravin -q in.dat in.dat 40"
same resume-refused "$WORK/setup" "echo junk >out.edges; Kestravin -q --resume in.dat out.edges 40"

# The README's examples: each marked command block, run where its marked
# input files were written, as scripts/readme_example.sh runs them.
source scripts/readme_blocks.sh
for tag in example against; do
  rm -rf "$WORK/setup" && mkdir -p "$WORK/setup"
  names=$(readme_marks "$ROOT/README.md" "$tag")
  while read -r f; do [[ $f == *.fa ]] && readme_block "$ROOT/README.md" "$tag" "$f" >"$WORK/setup/$f"; done <<<"$names"
  cmd=""
  while read -r run; do cmd+="$(readme_block "$ROOT/README.md" "$tag" "$run")"$'\n'; done < <(readme_runs "$names")
  same "readme-$tag" "$WORK/setup" "set -e; $cmd"
done

echo "$cases cases"
exit "$fail"
