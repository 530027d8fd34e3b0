#!/bin/bash
# Joins parts 1..N in numeric order into one edge list (`cat part.*` would
# put part.10 before part.2):  concat.sh N [DIR] > edges.dat
set -euo pipefail
parts=${1:?usage: concat.sh N [DIR] > edges.dat} dir=${2:-.}
for k in $(seq 1 "$parts"); do
  [[ -f $dir/part.$k ]] || { echo "concat.sh: $dir/part.$k is missing" >&2; exit 1; }
done
for k in $(seq 1 "$parts"); do cat "$dir/part.$k"; done
