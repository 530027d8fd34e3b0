#!/usr/bin/env bash
# Thread scaling: the same seeded workload on 1, 2, 4, 8 and all usable CPUs,
# each count run REPEATS times, the counts interleaved round by round so that
# machine noise hits them alike. Prints every round, then median wall times,
# speed-ups and median CPU seconds (user + system, /usr/bin/time): CPU time
# that grows with the thread count is work the threads add, wall time that
# does not shrink with flat CPU time is waiting or a machine shared with
# others.
#
#   bash bench/threads.sh                     # builds build/Kestravin if needed
#   KESTRAVIN=build/Kestravin LINES=12000 REPEATS=3 bash bench/threads.sh
#   CPUS=8-14 OUT=/dev/null LINES=20000 bash bench/threads.sh  # on 7 CPUs of a shared machine
set -euo pipefail
cd "$(dirname "$0")/.."
LINES=${LINES:-10000}
CUTOFF=${CUTOFF:-60}
REPEATS=${REPEATS:-3}
SEED=${SEED:-7}
WORK=${WORK:-bench/work-threads}
CPUS=${CPUS:-}  # a CPU list for taskset; "all" is then that many
OUT=${OUT:-}    # the edge list of the timed runs (default a file in WORK, compared)
BUILD=${BUILD:-build}  # where Kestravin (unless KESTRAVIN names it) and the generator are built
mkdir -p "$WORK"
bash scripts/setup.sh --for build bench
pin=()
[[ -n "$CPUS" ]] && pin=(taskset -c "$CPUS")
targets=(gen_workload)
[[ -n "${KESTRAVIN:-}" ]] || targets+=(Kestravin)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target "${targets[@]}" >/dev/null
KESTRAVIN=${KESTRAVIN:-$BUILD/Kestravin}
"$BUILD/bench/e2e/gen_workload" "$SEED" "$LINES" 30 150 "$WORK/list.dat"

all=$("${pin[@]}" nproc)
counts=(1 2 4 8 "$all")
declare -A seen=()
uniq_counts=()
for c in "${counts[@]}"; do
  ((c <= all)) || continue
  [[ -n "${seen[$c]:-}" ]] && continue
  seen[$c]=1
  uniq_counts+=("$c")
done

"$KESTRAVIN" -q "$WORK/list.dat" "$WORK/ref.dat" "$CUTOFF"
out=${OUT:-$WORK/out.dat}
for ((r = 1; r <= REPEATS; r++)); do
  for c in "${uniq_counts[@]}"; do
    "${pin[@]}" /usr/bin/time -f "%e %U %S" -o "$WORK/time.$$" "$KESTRAVIN" -q -t "$c" "$WORK/list.dat" "$out" "$CUTOFF"
    if [[ -z "$OUT" ]]; then
      cmp -s "$WORK/ref.dat" "$out" || { echo "MISMATCH at -t $c" >&2; exit 1; }
    fi
    read -r wall user sys <"$WORK/time.$$"
    cpu=$(echo "$user + $sys" | bc -l)
    echo "round $r: -t $c ${wall}s wall, ${cpu}s CPU"
    echo "$c $wall $cpu" >> "$WORK/times.$$"
  done
done
rm -f "$WORK/time.$$"

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
echo "workload: $LINES lines of 30-150 bp, cut-off $CUTOFF, $(wc -l < "$WORK/ref.dat") edges, $REPEATS rounds${CPUS:+, CPUs $CPUS}"
printf '%8s %10s %9s %11s %8s\n' threads median_s speed-up efficiency cpu_s
base=""
for c in "${uniq_counts[@]}"; do
  m=$(awk -v c="$c" '$1 == c {print $2}' "$WORK/times.$$" | median)
  u=$(awk -v c="$c" '$1 == c {print $3}' "$WORK/times.$$" | median)
  [[ -z "$base" ]] && base=$m
  awk -v c="$c" -v m="$m" -v b="$base" -v u="$u" 'BEGIN {printf "%8d %10.3f %9.2f %10.0f%% %8.2f\n", c, m, b / m, 100 * b / m / c, u}'
done
rm -f "$WORK/times.$$"
