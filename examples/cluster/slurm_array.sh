#!/bin/bash
# Kestravin as a Slurm job array, one task per part:
#   sbatch [--array=1-N --cpus-per-task=C] slurm_array.sh [LIST [N [CUTOFF [OUTDIR]]]]
# Defaults: tirs.dat, N=32 parts (--array covers 1-N, or the tasks to redo),
# cut-off 60, the current directory; or set LIST, PARTS, CUTOFF, OUTDIR. Kestravin
# is taken from PATH unless KESTRAVIN names it; KESTRAVIN_OPTS adds options
# (split at blanks; a $NAME in them stays as written). PROGRESS=1 logs progress
# in the job's output.
# Task K writes OUTDIR/part.K, then its summary OUTDIR/part.K.json, which only
# a successful run writes; join them with concat.sh N OUTDIR > edges.dat.
#SBATCH --array=1-32
#SBATCH --cpus-per-task=8
set -euo pipefail
list=${1:-${LIST:-tirs.dat}} parts=${2:-${PARTS:-32}} cutoff=${3:-${CUTOFF:-60}} out=${4:-${OUTDIR:-.}}
k=${SLURM_ARRAY_TASK_ID:?submit with sbatch --array}
mkdir -p "$out"
# A summary from an earlier run of this task must not vouch for this one.
rm -f "$out/part.$k.json"
progress=-q
[[ ${PROGRESS:-} == 1 ]] && progress=--progress
# shellcheck disable=SC2086 # KESTRAVIN_OPTS may hold several options
exec "${KESTRAVIN:-Kestravin}" "$progress" -t "${SLURM_CPUS_PER_TASK:-1}" ${KESTRAVIN_OPTS:-} \
  --stats "$out/part.$k.json" --part "$k/$parts" "$list" "$out/part.$k" "$cutoff"
