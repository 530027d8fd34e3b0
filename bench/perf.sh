#!/usr/bin/env bash
# Two builds of Kestravin side by side on the workload shapes that matter:
# every case runs each binary once and stops unless both edge lists are
# byte-identical, then REPEATS rounds alternating which binary goes first,
# and prints the median wall time and peak resident size of each
# (/usr/bin/time -v) and the ratio OLD/NEW.
#
# Then the per-variant table of NEW on this host: each case with every
# kernel variant this CPU runs forced by KESTRAVIN_KERNEL, and as it runs by
# itself ("chosen": the kernels it picks, by measuring them when the run is
# long), the edge lists all byte-identical, the rounds rotating which goes
# first. The chosen run must be within 10% of the best forced variant on
# every case, by their fastest rounds; the script exits with status 2 when
# it is not.
#
#   OLD=/path/Kestravin NEW=build/Kestravin bash bench/perf.sh
#   OLD_REV=0ba8c19 bash bench/perf.sh     # builds OLD from that commit, NEW from this tree
#   MODE=variants NEW=build/Kestravin bash bench/perf.sh   # the per-variant table only
#
# Environment (all optional):
#   MODE=both       compare (OLD against NEW), variants (the per-variant
#                   table of NEW) or both
#   VARIANTS="..."  the variants of the table (default: every one this CPU
#                   runs but scalar, which is tens of times slower than any
#                   vector variant and would take hours on these cases)
#   OLD, NEW        binaries; unset: OLD is built from OLD_REV (default main),
#                   NEW from this tree, both into $WORK
#   REPEATS=5       timed rounds per case (medians)
#   FAMILY_LINES=2000  the family list (cut-offs 5 and 60, one thread)
#   MANY_LINES=5000    the "many lines" list at cut-offs 5 and 60, -t 1 and -t all
#                      (20000 for the full size: its cut-off 5 output is ~2 GB)
#   HUGE_LINES=20000   the largest list, cut-off 200, -t all (100000 full size)
#   CASES="..."     only these case names (see the list at the end)
#   WORK=dir        scratch directory (default bench/work-perf); this tree is
#                   built in WORK/build-new, for the workload generator at least
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
WORK=${WORK:-$ROOT/bench/work-perf}
REPEATS=${REPEATS:-5}
FAMILY_LINES=${FAMILY_LINES:-2000}
MANY_LINES=${MANY_LINES:-5000}
HUGE_LINES=${HUGE_LINES:-20000}
OLD_REV=${OLD_REV:-main}
MODE=${MODE:-both}
mkdir -p "$WORK"
bash scripts/setup.sh --for build bench

build_tree() {  # build_tree SOURCE_DIR BUILD_DIR TARGET...
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAVIN_TESTS=OFF >/dev/null
  cmake --build "$2" --target "${@:3}" -j4 >/dev/null
}
# The workload generator is always this tree's, whichever binaries are timed.
if [ -z "${NEW:-}" ]; then
  build_tree "$ROOT" "$WORK/build-new" Kestravin gen_workload
  NEW=$WORK/build-new/Kestravin
else
  build_tree "$ROOT" "$WORK/build-new" gen_workload
fi
if [ -z "${OLD:-}" ] && [ "$MODE" != variants ]; then
  rm -rf "$WORK/old-src"
  mkdir -p "$WORK/old-src"
  git -C "$ROOT" archive "$OLD_REV" | tar -x -C "$WORK/old-src"
  build_tree "$WORK/old-src" "$WORK/build-old" Kestravin
  OLD=$WORK/build-old/Kestravin
fi
gen=$WORK/build-new/bench/e2e/gen_workload
all=$(nproc)
echo "OLD=${OLD:-}"
echo "NEW=$NEW"
echo "machine: $all CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"

# --- inputs ------------------------------------------------------------------
source bench/workloads.sh

# run BIN OUT INPUT CUTOFF THREADS [ARG...]: prints "seconds peak_kb"; the
# environment of the call (KESTRAVIN_KERNEL=...) reaches the binary.
# The wall time by the clock around the call: /usr/bin/time gives it to the
# hundredth only, too coarse for the shortest cases.
run() {
  local log=$WORK/time.log start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$log" "$1" -q -t "$5" "${@:6}" "$3" "$2" "$4" >/dev/null
  end=$(date +%s%N)
  awk -F': ' -v ns=$((end - start)) '/Maximum resident set size/ { kb = $2 } END { printf "%.3f %d\n", ns / 1e9, kb }' "$log"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench NAME INPUT CUTOFF THREADS
bench() {
  local name=$1 in=$WORK/$2.dat cut=$3 thr=$4 r
  bench_input "$2"
  run "$OLD" "$WORK/out.old" "$in" "$cut" "$thr" >"$WORK/t.$name.old"
  run "$NEW" "$WORK/out.new" "$in" "$cut" "$thr" >"$WORK/t.$name.new"
  if ! cmp -s "$WORK/out.old" "$WORK/out.new"; then
    echo "MISMATCH in $name: the edge lists differ" >&2
    exit 1
  fi
  local edges
  edges=$(wc -l <"$WORK/out.new")
  : >"$WORK/t.$name.old"
  : >"$WORK/t.$name.new"
  for ((r = 0; r < REPEATS; r++)); do
    if ((r % 2)); then
      run "$NEW" "$WORK/out.new" "$in" "$cut" "$thr" >>"$WORK/t.$name.new"
      run "$OLD" "$WORK/out.old" "$in" "$cut" "$thr" >>"$WORK/t.$name.old"
    else
      run "$OLD" "$WORK/out.old" "$in" "$cut" "$thr" >>"$WORK/t.$name.old"
      run "$NEW" "$WORK/out.new" "$in" "$cut" "$thr" >>"$WORK/t.$name.new"
    fi
    cmp -s "$WORK/out.old" "$WORK/out.new" || { echo "MISMATCH in $name, round $r" >&2; exit 1; }
  done
  local ot nt om nm
  ot=$(cut -d' ' -f1 "$WORK/t.$name.old" | median)
  nt=$(cut -d' ' -f1 "$WORK/t.$name.new" | median)
  om=$(cut -d' ' -f2 "$WORK/t.$name.old" | median)
  nm=$(cut -d' ' -f2 "$WORK/t.$name.new" | median)
  awk -v n="$name" -v l="$(wc -l <"$in")" -v c="$cut" -v t="$thr" -v e="$edges" \
      -v ot="$ot" -v nt="$nt" -v om="$om" -v nm="$nm" 'BEGIN {
    printf "%-16s %7d %6d %4s %10d %9.3f %9.3f %7.2fx %8.1f %8.1f\n", n, l, c, t, e, ot, nt, (nt > 0 ? ot / nt : 0), om / 1024, nm / 1024 }'
}

cases=(family5 family60 unrelated150 many5_t1 many60_t1 many5_all many60_all wide long copies oneline huge200_all)
[ -n "${CASES:-}" ] && read -r -a cases <<<"$CASES"
case_args() {  # case_args NAME: prints "INPUT CUTOFF THREADS"
  case $1 in
    family5) echo family 5 1 ;;
    family60) echo family 60 1 ;;
    unrelated150) echo unrelated 150 1 ;;
    many5_t1) echo many 5 1 ;;
    many60_t1) echo many 60 1 ;;
    many5_all) echo many 5 0 ;;
    many60_all) echo many 60 0 ;;
    wide) echo wide 60 1 ;;
    long) echo long 60 1 ;;
    copies) echo copies 60 1 ;;
    oneline) echo oneline 60 1 ;;
    huge200_all) echo huge 200 0 ;;
    *) echo "unknown case $1" >&2; exit 1 ;;
  esac
}

if [ "$MODE" != variants ]; then
  echo "medians of $REPEATS rounds; RSS in MB"
  printf '%-16s %7s %6s %4s %10s %9s %9s %8s %8s %8s\n' case lines cutoff -t edges old_s new_s speed-up old_MB new_MB
  for c in "${cases[@]}"; do
    # shellcheck disable=SC2046
    bench "$c" $(case_args "$c")
  done
  rm -f "$WORK/out.old" "$WORK/out.new"
fi
[ "$MODE" = compare ] && exit 0

# --- the per-variant table --------------------------------------------------
[ -n "${VARIANTS:-}" ] || VARIANTS=$(bench_variants "$NEW")
read -r -a variants <<<"$VARIANTS"
runs=("${variants[@]}" chosen)

# one VARIANT OUT IN CUT THR [ARG...]: one timed run, "seconds peak_kb"
one() {
  if [ "$1" = chosen ]; then
    run "$NEW" "$2" "$3" "$4" "$5" "${@:6}"
  else
    KESTRAVIN_KERNEL=$1 run "$NEW" "$2" "$3" "$4" "$5" "${@:6}"
  fi
}

# The kernels the chosen run used, from its --stats. Only the first, untimed
# run writes them: the summary is written with an fsync, which would weigh on
# the short cases.
choice_of() {
  awk -F': ' '{ gsub(/[",]/, "", $2) }
    $1 ~ /"kernel"$/ { b = $2 } $1 ~ /"kernel_pair"/ { p = $2 } $1 ~ /"kernel_half_cost"/ { h = $2 }
    $1 ~ /"kernel_choice"$/ { c = $2 } $1 ~ /"kernel_choice_seconds"/ { s = $2 }
    END { printf "%s %s/%s/%s %.1fms\n", c, b, p, h, s * 1000 }' "$WORK/chosen.json"
}

echo
echo "per-variant table of NEW: medians of $REPEATS rounds in seconds; chosen = no KESTRAVIN_KERNEL"
echo "chosen/best: of the medians, and of the fastest rounds (noise from the rest of the machine only"
echo "ever slows a run down, so on a shared host the fastest round is the steadier measure; the 10% check uses it)"
echo "the choice, of the first, untimed chosen run: how it was made, batch/pair kernel/half cost, time spent choosing"
printf '%-16s' case
for v in "${runs[@]}"; do printf ' %9s' "$v"; done
printf ' %8s %8s  %s\n' median fastest choice
slow=0
for c in "${cases[@]}"; do
  read -r name cut thr <<<"$(case_args "$c")"
  bench_input "$name"
  in=$WORK/$name.dat
  for v in "${runs[@]}"; do
    stats=()
    [ "$v" = chosen ] && stats=(--stats "$WORK/chosen.json")
    one "$v" "$WORK/out.$v" "$in" "$cut" "$thr" "${stats[@]}" >/dev/null
    if ! cmp -s "$WORK/out.${runs[0]}" "$WORK/out.$v"; then
      echo "MISMATCH in $c: $v and ${runs[0]} differ" >&2
      exit 1
    fi
    : >"$WORK/t.$c.$v"
  done
  for ((r = 0; r < REPEATS; r++)); do
    # Rotate which variant goes first, so that a slow spell of the machine
    # does not always fall on the same one.
    for ((k = 0; k < ${#runs[@]}; k++)); do
      v=${runs[$(((k + r) % ${#runs[@]}))]}
      one "$v" "$WORK/out.$v" "$in" "$cut" "$thr" >>"$WORK/t.$c.$v"
    done
  done
  choice=$(choice_of)
  printf '%-16s' "$c"
  best=
  best_min=
  for v in "${runs[@]}"; do
    m=$(cut -d' ' -f1 "$WORK/t.$c.$v" | median)
    f=$(cut -d' ' -f1 "$WORK/t.$c.$v" | sort -g | head -n 1)
    printf ' %9.3f' "$m"
    if [ "$v" = chosen ]; then
      chosen=$m
      chosen_min=$f
      continue
    fi
    best=$(awk -v a="${best:-$m}" -v b="$m" 'BEGIN { print (b < a) ? b : a }')
    best_min=$(awk -v a="${best_min:-$f}" -v b="$f" 'BEGIN { print (b < a) ? b : a }')
  done
  ratio=$(awk -v c="$chosen" -v b="$best" 'BEGIN { printf "%.2f", (b > 0) ? c / b : 1 }')
  ratio_min=$(awk -v c="$chosen_min" -v b="$best_min" 'BEGIN { printf "%.2f", (b > 0) ? c / b : 1 }')
  flag=
  if awk -v r="$ratio_min" 'BEGIN { exit !(r > 1.10) }'; then flag=" SLOWER THAN 10%"; slow=1; fi
  printf ' %8sx %8sx  %s%s\n' "$ratio" "$ratio_min" "$choice" "$flag"
done
for v in "${runs[@]}"; do rm -f "$WORK/out.$v"; done
if ((slow)); then
  echo "the chosen kernels were more than 10% slower than the best forced variant on some case" >&2
  exit 2
fi
