#!/usr/bin/env bash
# A list against a library, whole process, beside a square run: the time per
# pair of `Kestravin --against LIBRARY LIST OUT CUTOFF` against that of a
# square run over a list of comparable lines, the two taken in turn round by
# round, medians of wall time and peak resident size (/usr/bin/time -v).
#
# The lines come from one draw of scripts/gen_tirs.awk (families, a third
# reverse-complemented, shuffled): the first LIST_LINES are the list, the
# last LIBRARY_LINES the library, and the square run's list is the first
# SQUARE_LINES of the same draw, so that related pairs are about as common
# on both sides. By default SQUARE_LINES gives the square run as many pairs
# as the cross run has (n(n-1)/2 = list x library); the ratio is taken per
# pair either way.
#
# Before timing, the cross run's edges are checked against the square run of
# the list and the library joined, kept to the pairs between the two and
# renumbered (CHECK=0 skips that; it costs a square run of both files).
#
#   bash bench/against.sh                      # builds build/Kestravin if needed
#   KESTRAVIN=build/Kestravin CPUS=8-11 REPEATS=5 bash bench/against.sh
#   THREADS="1 4" bash bench/against.sh        # the same at each thread count
#
# Environment (all optional):
#   LIST_LINES=20000 LIBRARY_LINES=2000 SQUARE_LINES=(as many pairs)
#   CUTOFF=60 SEED=7 REPEATS=5 THREADS=1
#   CPUS=list       pin every run to these CPUs (taskset -c)
#   KESTRAVIN=bin   the binary (default: BUILD/Kestravin, built here)
#   BUILD=build     where it is built
#   WORK=dir        scratch directory (default bench/work-against)
set -euo pipefail
cd "$(dirname "$0")/.."
LIST_LINES=${LIST_LINES:-20000}
LIBRARY_LINES=${LIBRARY_LINES:-2000}
CUTOFF=${CUTOFF:-60}
SEED=${SEED:-7}
REPEATS=${REPEATS:-5}
THREADS=${THREADS:-1}
CHECK=${CHECK:-1}
CPUS=${CPUS:-}
BUILD=${BUILD:-build}
WORK=${WORK:-bench/work-against}
# n(n-1)/2 >= list x library, the smallest such n.
SQUARE_LINES=${SQUARE_LINES:-$(awk -v p="$((LIST_LINES * LIBRARY_LINES))" \
  'BEGIN { n = int((1 + sqrt(1 + 8 * p)) / 2); while (n * (n - 1) / 2 < p) n++; print n }')}
mkdir -p "$WORK"
pin=()
[[ -n "$CPUS" ]] && pin=(taskset -c "$CPUS")
if [[ -z "${KESTRAVIN:-}" ]]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" --target Kestravin >/dev/null
  KESTRAVIN=$BUILD/Kestravin
fi

total=$((LIST_LINES + LIBRARY_LINES))
((SQUARE_LINES <= total)) || total=$SQUARE_LINES
awk -v seed="$SEED" -v lines="$total" -f scripts/gen_tirs.awk >"$WORK/all.dat"
head -n "$LIST_LINES" "$WORK/all.dat" >"$WORK/list.dat"
tail -n "$LIBRARY_LINES" "$WORK/all.dat" >"$WORK/library.dat"
head -n "$SQUARE_LINES" "$WORK/all.dat" >"$WORK/square.dat"

if [[ "$CHECK" != 0 ]]; then
  # The pairs between the two files, out of the square run of both.
  cat "$WORK/list.dat" "$WORK/library.dat" >"$WORK/joined.dat"
  "${pin[@]}" "$KESTRAVIN" -q -t 0 "$WORK/joined.dat" "$WORK/joined.out" "$CUTOFF"
  awk -v n="$LIST_LINES" -F'\t' -v OFS='\t' '$1 < n && $2 >= n { $2 -= n; print }' "$WORK/joined.out" >"$WORK/expect.out"
  "${pin[@]}" "$KESTRAVIN" -q -t 0 --against "$WORK/library.dat" "$WORK/list.dat" "$WORK/cross.out" "$CUTOFF"
  cmp -s "$WORK/expect.out" "$WORK/cross.out" || { echo "MISMATCH: --against differs from the joined square run" >&2; exit 1; }
  echo "check: --against gives the joined square run's $(wc -l <"$WORK/expect.out") cross edges"
  rm -f "$WORK/joined.dat" "$WORK/joined.out" "$WORK/expect.out"
fi

# run OUT THREADS ARG...: appends "seconds peak_kb" to OUT.times. The wall
# time by the clock around the call.
run() {
  local times=$1 threads=$2 start end
  shift 2
  start=$(date +%s%N)
  "${pin[@]}" /usr/bin/time -v -o "$WORK/time.log" "$KESTRAVIN" -q -t "$threads" "$@" >/dev/null
  end=$(date +%s%N)
  awk -F': ' -v ns=$((end - start)) '/Maximum resident set size/ { kb = $2 } END { printf "%.3f %d\n", ns / 1e9, kb }' \
    "$WORK/time.log" >>"$times"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

library_pairs=$((LIST_LINES * LIBRARY_LINES))
square_pairs=$((SQUARE_LINES * (SQUARE_LINES - 1) / 2))
echo "KESTRAVIN=$KESTRAVIN${CPUS:+, CPUs $CPUS}"
echo "cross: $LIST_LINES lines x $LIBRARY_LINES records = $library_pairs pairs; square: $SQUARE_LINES lines = $square_pairs pairs; cut-off $CUTOFF"
for t in $THREADS; do
  : >"$WORK/cross.times"
  : >"$WORK/square.times"
  for ((r = 0; r < REPEATS; r++)); do
    if ((r % 2)); then
      run "$WORK/square.times" "$t" "$WORK/square.dat" "$WORK/square.out" "$CUTOFF"
      run "$WORK/cross.times" "$t" --against "$WORK/library.dat" "$WORK/list.dat" "$WORK/cross.out" "$CUTOFF"
    else
      run "$WORK/cross.times" "$t" --against "$WORK/library.dat" "$WORK/list.dat" "$WORK/cross.out" "$CUTOFF"
      run "$WORK/square.times" "$t" "$WORK/square.dat" "$WORK/square.out" "$CUTOFF"
    fi
    echo "-t $t round $((r + 1)): cross $(tail -n 1 "$WORK/cross.times" | cut -d' ' -f1) s, square $(tail -n 1 "$WORK/square.times" | cut -d' ' -f1) s"
  done
  ct=$(cut -d' ' -f1 "$WORK/cross.times" | median)
  st=$(cut -d' ' -f1 "$WORK/square.times" | median)
  cm=$(cut -d' ' -f2 "$WORK/cross.times" | median)
  sm=$(cut -d' ' -f2 "$WORK/square.times" | median)
  awk -v t="$t" -v ct="$ct" -v st="$st" -v cm="$cm" -v sm="$sm" -v cp="$library_pairs" -v sp="$square_pairs" \
      -v ce="$(wc -l <"$WORK/cross.out")" -v se="$(wc -l <"$WORK/square.out")" -v r="$REPEATS" 'BEGIN {
    printf "-t %s, medians of %d rounds\n", t, r
    printf "%-7s %12s %10s %9s %9s %8s\n", "run", "pairs", "edges", "seconds", "ns/pair", "RSS_MB"
    printf "%-7s %12d %10d %9.3f %9.2f %8.1f\n", "cross", cp, ce, ct, ct / cp * 1e9, cm / 1024
    printf "%-7s %12d %10d %9.3f %9.2f %8.1f\n", "square", sp, se, st, st / sp * 1e9, sm / 1024
    printf "cross per pair / square per pair: %.3f\n", (ct / cp) / (st / sp) }'
done
rm -f "$WORK/time.log" "$WORK/cross.times" "$WORK/square.times"
