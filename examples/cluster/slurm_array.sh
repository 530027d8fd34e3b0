#!/bin/bash
# Kestravin as a Slurm job array, one task per part:
#   sbatch [--array=1-N --cpus-per-task=C] slurm_array.sh [LIST [N [CUTOFF [OUTDIR]]]]
# Defaults: tirs.dat, N=32 parts (--array covers 1-N, or the tasks to redo),
# cut-off 60, the current directory; or set LIST, PARTS, CUTOFF, OUTDIR. Kestravin
# is taken from PATH unless KESTRAVIN names it; KESTRAVIN_OPTS adds options.
# Task K writes OUTDIR/part.K; join them with concat.sh N OUTDIR > edges.dat.
#SBATCH --array=1-32
#SBATCH --cpus-per-task=8
set -euo pipefail
list=${1:-${LIST:-tirs.dat}} parts=${2:-${PARTS:-32}} cutoff=${3:-${CUTOFF:-60}} out=${4:-${OUTDIR:-.}}
k=${SLURM_ARRAY_TASK_ID:?submit with sbatch --array}
mkdir -p "$out"
# shellcheck disable=SC2086 # KESTRAVIN_OPTS may hold several options
exec "${KESTRAVIN:-Kestravin}" -q -t "${SLURM_CPUS_PER_TASK:-1}" ${KESTRAVIN_OPTS:-} \
  --part "$k/$parts" "$list" "$out/part.$k" "$cutoff"
