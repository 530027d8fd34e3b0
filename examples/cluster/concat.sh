#!/bin/bash
# Joins parts 1..N in numeric order into one edge list (`cat part.*` would
# put part.10 before part.2):  concat.sh N [DIR] > edges.dat
# Only finished parts: each needs the summary part.K.json that a successful
# run of slurm_array.sh or parallel.sh writes after it, for part K of N and
# for the bytes part.K holds (and, with xxhsum, the digest its run record
# part.K.kestravin names). Otherwise nothing is joined, exit 1.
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
  # Its run record names the bytes too (XXH3-128): an edit that keeps the
  # length shows there, where xxhsum (Debian package xxhash) is at hand.
  digest=$(sed -n 's/^state: complete, [0-9]* bytes, digest \([0-9a-f]\{32\}\)$/\1/p' "$p.kestravin" 2>/dev/null || true)
  if [[ -n $digest ]] && command -v xxhsum >/dev/null; then
    [[ $(xxhsum -H2 <"$p" | cut -c1-32) == "$digest" ]] ||
      { echo "concat.sh: $p has changed since its run finished (its run record's digest differs)" >&2; exit 1; }
  fi
done
for k in $(seq 1 "$parts"); do cat "$dir/part.$k"; done
