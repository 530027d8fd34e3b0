#!/bin/bash
# All parts with GNU parallel, JOBS (4) at a time with THREADS (4) threads each:
#   parallel.sh [LIST [N [CUTOFF [OUTDIR]]]]      (defaults: tirs.dat 16 60 .)
# then concat.sh N OUTDIR > edges.dat. To spread the parts over machines that
# share the directory: PARALLEL='-S host1,host2 --wd .' parallel.sh ...
# KESTRAVIN and KESTRAVIN_OPTS as in slurm_array.sh.
set -euo pipefail
list=${1:-${LIST:-tirs.dat}} parts=${2:-${PARTS:-16}} cutoff=${3:-${CUTOFF:-60}} out=${4:-${OUTDIR:-.}}
mkdir -p "$out"
# shellcheck disable=SC2086 # KESTRAVIN_OPTS may hold several options
seq 1 "$parts" | parallel -q -j "${JOBS:-4}" "${KESTRAVIN:-Kestravin}" -q -t "${THREADS:-4}" \
  ${KESTRAVIN_OPTS:-} --part "{}/$parts" "$list" "$out/part.{}" "$cutoff"
