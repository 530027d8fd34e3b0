#!/usr/bin/env bash
# Thread scaling: the same seeded workload on 1, 2, 4, 8 and all usable CPUs,
# each count run REPEATS times, the counts interleaved round by round so that
# machine noise hits them alike. Prints median wall times and speed-ups.
#
#   bash bench/threads.sh                     # builds build/Kestravin if needed
#   KESTRAVIN=build/Kestravin LINES=12000 REPEATS=3 bash bench/threads.sh
set -euo pipefail
cd "$(dirname "$0")/.."
LINES=${LINES:-10000}
CUTOFF=${CUTOFF:-60}
REPEATS=${REPEATS:-3}
SEED=${SEED:-7}
WORK=${WORK:-bench/work-threads}
mkdir -p "$WORK"
if [[ -z "${KESTRAVIN:-}" ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build --target Kestravin >/dev/null
  KESTRAVIN=build/Kestravin
fi
g++ -O2 -o "$WORK/gen_workload" bench/e2e/gen_workload.cpp
"$WORK/gen_workload" "$SEED" "$LINES" 30 150 "$WORK/list.dat"

all=$(nproc)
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
for ((r = 1; r <= REPEATS; r++)); do
  for c in "${uniq_counts[@]}"; do
    start=$(date +%s.%N)
    "$KESTRAVIN" -q -t "$c" "$WORK/list.dat" "$WORK/out.dat" "$CUTOFF"
    end=$(date +%s.%N)
    cmp -s "$WORK/ref.dat" "$WORK/out.dat" || { echo "MISMATCH at -t $c" >&2; exit 1; }
    echo "$c $(echo "$end - $start" | bc -l)" >> "$WORK/times.$$"
  done
done

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
echo "workload: $LINES lines of 30-150 bp, cut-off $CUTOFF, $(wc -l < "$WORK/ref.dat") edges, $REPEATS rounds"
printf '%8s %10s %9s %11s\n' threads median_s speed-up efficiency
base=""
for c in "${uniq_counts[@]}"; do
  m=$(awk -v c="$c" '$1 == c {print $2}' "$WORK/times.$$" | median)
  [[ -z "$base" ]] && base=$m
  awk -v c="$c" -v m="$m" -v b="$base" 'BEGIN {printf "%8d %10.3f %9.2f %10.0f%%\n", c, m, b / m, 100 * b / m / c}'
done
rm -f "$WORK/times.$$"
