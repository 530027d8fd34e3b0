#!/bin/bash
# Joins parts 1..N in numeric order into one edge list (`cat part.*` would
# put part.10 before part.2):  concat.sh N [DIR] > edges.dat
# Only finished parts: each needs the summary part.K.json that a successful
# run of slurm_array.sh or parallel.sh writes after it, for part K of N and
# for the bytes part.K holds. Otherwise nothing is joined, exit 1.
set -euo pipefail
parts=${1:?usage: concat.sh N [DIR] > edges.dat} dir=${2:-.}
for k in $(seq 1 "$parts"); do
  p=$dir/part.$k
  [[ -f $p ]] || { echo "concat.sh: $p is missing" >&2; exit 1; }
  [[ -f $p.json ]] || { echo "concat.sh: $p did not finish (no $p.json): run that part again" >&2; exit 1; }
  grep -qx "  \"part\": \"$k/$parts\"," "$p.json" ||
    { echo "concat.sh: $p.json is not the summary of part $k/$parts" >&2; exit 1; }
  size=$(sed -n 's/^  "bytes_written": \([0-9]*\),\{0,1\}$/\1/p' "$p.json")
  [[ $size == "$(stat -c %s "$p")" ]] ||
    { echo "concat.sh: $p has changed since its run finished ($p.json says ${size:-?} bytes)" >&2; exit 1; }
done
for k in $(seq 1 "$parts"); do cat "$dir/part.$k"; done
