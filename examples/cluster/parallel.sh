#!/bin/bash
# All parts with GNU parallel, JOBS (4) at a time with THREADS (4) threads each:
#   parallel.sh [LIST [N [CUTOFF [OUTDIR]]]]      (defaults: tirs.dat 16 60 .)
# then concat.sh N OUTDIR > edges.dat. To spread the parts over machines that
# share the directory: PARALLEL='-S host1,host2 --wd .' parallel.sh ...
# KESTRAVIN, KESTRAVIN_OPTS, PROGRESS and the summaries OUTDIR/part.K.json as
# in slurm_array.sh.
set -euo pipefail
list=${1:-${LIST:-tirs.dat}} parts=${2:-${PARTS:-16}} cutoff=${3:-${CUTOFF:-60}} out=${4:-${OUTDIR:-.}}
mkdir -p "$out"
for k in $(seq 1 "$parts"); do rm -f "$out/part.$k.json"; done
progress=-q
[[ ${PROGRESS:-} == 1 ]] && progress=--progress
# shellcheck disable=SC2086 # KESTRAVIN_OPTS may hold several options
seq 1 "$parts" | parallel -q -j "${JOBS:-4}" "${KESTRAVIN:-Kestravin}" "$progress" -t "${THREADS:-4}" \
  ${KESTRAVIN_OPTS:-} --stats "$out/part.{}.json" --part "{}/$parts" "$list" "$out/part.{}" "$cutoff"
