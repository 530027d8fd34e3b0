#!/usr/bin/env bash
# The kernel choice on this host, shape by shape: each shape runs as it
# runs by itself (default: the run's rows choose its kernels when it is
# long), with every variant this CPU runs forced by KESTRAVIN_KERNEL, and
# with the static choice (KESTRAVIN_CALIBRATE=0), and chosen by its rows
# whatever its size (KESTRAVIN_CALIBRATE=1, "rows"); the edge lists must be
# byte-identical. Rounds rotate which run goes first, so that a slow spell
# of the machine does not always fall on one. Prints the medians, and of
# them default / best forced, default / static and rows / best forced; a
# ratio over 1.05 is flagged, and the script exits with status 2 when one
# is.
#
#   bash bench/choice.sh                        # builds this tree into WORK
#   KESTRAVIN=build/Kestravin bash bench/choice.sh
#
# Environment (all optional):
#   KESTRAVIN      the binary (default: this tree, built in WORK/build)
#   REPEATS=5      timed rounds per shape
#   SHAPES="..."   only these shapes (see the list at the end)
#   VARIANTS="..." the forced variants (default: every one this CPU runs but
#                  scalar, tens of times slower than any vector variant)
#   REAL_LINES=10000  the real-DNA list at cut-off 150
#   WORK=dir       scratch directory (default bench/work-choice)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
WORK=${WORK:-$ROOT/bench/work-choice}
REPEATS=${REPEATS:-5}
REAL_LINES=${REAL_LINES:-10000}
mkdir -p "$WORK"
bash scripts/setup.sh --for build bench

cmake -S "$ROOT" -B "$WORK/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAVIN_TESTS=OFF >/dev/null
if [ -z "${KESTRAVIN:-}" ]; then
  cmake --build "$WORK/build" --target Kestravin gen_workload -j4 >/dev/null
  KESTRAVIN=$WORK/build/Kestravin
else
  cmake --build "$WORK/build" --target gen_workload -j4 >/dev/null
fi
gen=$WORK/build/bench/e2e/gen_workload
FAMILY_LINES=2000
source bench/workloads.sh

# --- the host ----------------------------------------------------------------
field() { lscpu | awk -F': *' -v k="$1" '$1 == k { print $2; exit }'; }
[ -n "${VARIANTS:-}" ] || VARIANTS=$(bench_variants "$KESTRAVIN")
read -r -a variants <<<"$VARIANTS"
echo "host: $(hostname), $(nproc) CPUs, $(field 'Model name')"
echo "CPU family $(field 'CPU family'), model $(field 'Model'), stepping $(field 'Stepping')"
echo "variants this CPU runs:${VARIANTS}"
echo "binary: $KESTRAVIN"

# --- the shapes ----------------------------------------------------------------
shapes=(family5 family60 real150 wide5 long5 two50k copies60 against60)
[ -n "${SHAPES:-}" ] && read -r -a shapes <<<"$SHAPES"
shape_args() {  # shape_args NAME: prints "INPUT CUTOFF THREADS [ARG...]"
  case $1 in
    family5) echo family 5 1 ;;
    family60) echo family 60 1 ;;
    real150) echo real 150 1 ;;
    wide5) echo wide 5 1 ;;
    long5) echo long 5 1 ;;
    two50k) echo two50k 5 1 ;;
    copies60) echo copies 60 1 ;;
    against60) echo list 60 1 --against "$WORK/library.dat" ;;
    *) echo "unknown shape $1" >&2; exit 1 ;;
  esac
}

# one RUN OUT IN CUT THR [ARG...]: one timed run, seconds by the clock
# around it.
one() {
  local start end
  start=$(date +%s%N)
  case $1 in
    default) "$KESTRAVIN" -q -t "$5" "${@:6}" "$3" "$2" "$4" ;;
    static) KESTRAVIN_CALIBRATE=0 "$KESTRAVIN" -q -t "$5" "${@:6}" "$3" "$2" "$4" ;;
    rows) KESTRAVIN_CALIBRATE=1 "$KESTRAVIN" -q -t "$5" "${@:6}" "$3" "$2" "$4" ;;
    *) KESTRAVIN_KERNEL=$1 "$KESTRAVIN" -q -t "$5" "${@:6}" "$3" "$2" "$4" ;;
  esac >/dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The default run's choice, from its --stats: how, batch/pair kernel/half cost.
choice_of() {
  awk -F': ' '{ gsub(/[",]/, "", $2) }
    $1 ~ /"kernel"$/ { b = $2 } $1 ~ /"kernel_pair"/ { p = $2 } $1 ~ /"kernel_half_cost"/ { h = $2 }
    $1 ~ /"kernel_choice"$/ { c = $2 }
    END { printf "%s %s/%s/%s\n", c, b, p, h }' "$1"
}

runs=(default "${variants[@]}" static rows)
echo
echo "medians of $REPEATS rounds in seconds, rounds rotating which run goes first"
printf '%-10s' shape
for v in "${runs[@]}"; do printf ' %9s' "$v"; done
printf ' %9s %9s %9s %-8s %s\n' /forced /static rows/frc best choice
flagged=0
for s in "${shapes[@]}"; do
  read -r name cut thr extra <<<"$(shape_args "$s")"
  bench_input "$name"
  in=$WORK/$name.dat
  args=()
  [ -n "${extra:-}" ] && read -r -a args <<<"$extra"
  # An untimed run of each first: the edge lists must agree; the default
  # one writes the choice.
  "$KESTRAVIN" -q -t "$thr" "${args[@]}" --stats "$WORK/choice.json" "$in" "$WORK/out.default" "$cut"
  for v in "${runs[@]}"; do
    [ "$v" = default ] && continue
    one "$v" "$WORK/out.$v" "$in" "$cut" "$thr" "${args[@]}" >/dev/null
    if ! cmp -s "$WORK/out.default" "$WORK/out.$v"; then
      echo "MISMATCH in $s: $v and default differ" >&2
      exit 1
    fi
  done
  for v in "${runs[@]}"; do : >"$WORK/t.$s.$v"; done
  for ((r = 0; r < REPEATS; r++)); do
    for ((k = 0; k < ${#runs[@]}; k++)); do
      v=${runs[$(((k + r) % ${#runs[@]}))]}
      one "$v" "$WORK/out.$v" "$in" "$cut" "$thr" "${args[@]}" >>"$WORK/t.$s.$v"
    done
  done
  printf '%-10s' "$s"
  best= best_name=
  for v in "${runs[@]}"; do
    m=$(median <"$WORK/t.$s.$v")
    printf ' %9.3f' "$m"
    case $v in
      default) def=$m ;;
      static) stat=$m ;;
      rows) rows=$m ;;
      *) if [ -z "$best" ] || awk -v a="$m" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$m best_name=$v; fi ;;
    esac
  done
  rf=$(awk -v a="$def" -v b="$best" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 1 }')
  rs=$(awk -v a="$def" -v b="$stat" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 1 }')
  rr=$(awk -v a="$rows" -v b="$best" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 1 }')
  flag=
  if awk -v a="$rf" -v b="$rs" -v c="$rr" 'BEGIN { exit !(a > 1.05 || b > 1.05 || c > 1.05) }'; then
    flag=" OVER 1.05"
    flagged=1
  fi
  printf ' %8sx %8sx %8sx %-8s %s%s\n' "$rf" "$rs" "$rr" "$best_name" "$(choice_of "$WORK/choice.json")" "$flag"
done
for v in "${runs[@]}"; do rm -f "$WORK/out.$v"; done
if ((flagged)); then
  echo "some shape ran over 1.05 of its best forced variant or of the static choice" >&2
  exit 2
fi
