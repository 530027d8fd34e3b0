#!/usr/bin/env bash
# The cluster recipes of examples/cluster/ without a cluster: slurm_array.sh
# run as a Slurm task would run it (SLURM_ARRAY_TASK_ID set), then concat.sh
# on what the tasks left, in a fresh directory per case. concat.sh must join
# only parts that finished: every case but the first is refused with status
# 1, a message naming the part and nothing on standard output.
#
#   tests/cluster_scripts_test.sh BINARY
set -euo pipefail
bin=$(realpath "${1:?usage: cluster_scripts_test.sh BINARY}")
scripts=$(cd "$(dirname "$0")/../examples/cluster" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KESTRAVIN=$bin
unset PROGRESS KESTRAVIN_OPTS SLURM_CPUS_PER_TASK

awk -v seed=3 -v lines=300 -f "$(dirname "$0")/../scripts/gen_tirs.awk" >"$work/list.dat"
"$bin" -q "$work/list.dat" "$work/whole.dat" 100
[[ -s $work/whole.dat ]] || { echo "the single run wrote no edges"; exit 1; }

task() { # K [N] [VAR=value...]: slurm_array.sh for part K of N (3), in the case's directory
  local k=$1 n=${2:-3}
  shift 2 || shift
  env SLURM_ARRAY_TASK_ID="$k" "$@" bash "$scripts/slurm_array.sh" "$work/list.dat" "$n" 100 parts
}
all_tasks() { for k in 1 2 3; do task "$k"; done; }

# name | what to do after the three tasks finished | the message, or "" when joined
cases=(
  "finished|:|"
  "a task killed (no summary)|rm parts/part.2.json|concat.sh: parts/part.2 did not finish (no parts/part.2.json): run that part again"
  "a task run again that failed|! task 2 3 KESTRAVIN_OPTS=--threads=x >/dev/null|concat.sh: parts/part.2 did not finish (no parts/part.2.json): run that part again"
  "a part cut short after its run|truncate -s -1 parts/part.3|concat.sh: parts/part.3 has changed since its run finished (parts/part.3.json says BYTES bytes)"
  "a summary of another split|task 2 4 >/dev/null; cp parts/part.2.json parts/part.1.json|concat.sh: parts/part.1.json is not the summary of part 1/3"
  "a part missing|rm parts/part.3 parts/part.3.json|concat.sh: parts/part.3 is missing"
)
# An edit that keeps the length is seen by the run record's digest.
if command -v xxhsum >/dev/null; then
  cases+=("a part edited, its length kept|sed -i '1s/SameStrand\$/DiffStrand/;t;1s/DiffStrand\$/SameStrand/' parts/part.3|concat.sh: parts/part.3 has changed since its run finished (its run record's digest differs)")
else
  echo "SKIP: a part edited, its length kept: xxhsum (Debian package xxhash) is missing"
fi
failed=0 n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name action want <<<"$c"
  dir=$work/case.$((++n))
  mkdir "$dir"
  cd "$dir"
  all_tasks
  bytes=$(stat -c %s parts/part.3)
  eval "$action"
  want=${want//BYTES/$bytes}
  status=0
  bash "$scripts/concat.sh" 3 parts >joined 2>message || status=$?
  if [[ -z $want ]]; then
    if ((status != 0)) || ! cmp -s joined "$work/whole.dat" || [[ -s message ]]; then
      echo "FAIL: $name: status $status, $(cat message), joined parts $(cmp -s joined "$work/whole.dat" && echo equal || echo differ from) the single run"
      failed=1
    else
      echo "ok: $name: joined, identical to the single run ($(wc -l <joined) edges)"
    fi
  elif ((status != 1)) || [[ -s joined || $(cat message) != "$want" ]]; then
    echo "FAIL: $name: status $status (want 1), $(wc -c <joined) bytes joined (want 0), message:"
    echo "  got:  $(cat message)"
    echo "  want: $want"
    failed=1
  else
    echo "ok: $name: refused: $want"
  fi
done

# Progress in the task's log only with PROGRESS=1; the summary is there
# either way.
cd "$work"
task 1 3 >quiet.log 2>&1
task 1 3 PROGRESS=1 >progress.log 2>&1
if [[ -s quiet.log ]] || ! grep -q '^finished: ' progress.log || [[ ! -s parts/part.1.json ]]; then
  echo "FAIL: progress: without PROGRESS the log holds $(wc -l <quiet.log) lines (want 0), with PROGRESS=1: $(head -c 200 progress.log)"
  failed=1
else
  echo "ok: PROGRESS=1 logs \"$(cat progress.log)\""
fi
exit $failed
