#!/usr/bin/env bash
# Runs the Snakemake workflow of examples/snakemake/ as shipped, each case in
# a fresh directory with a configuration file of its own, and compares what
# it wrote with one whole run of Kestravin with the same options (cmp): the
# edge list, and the families with --families unless against a library.
# Then:
#  - one job's Kestravin killed (SIGKILL) once it has written edges: the
#    workflow fails, the part is left for the next run, which resumes it (its
#    summary counts fewer pairs scored in this process than in the part) and
#    runs nothing else again; the result is the whole run's;
#  - Snakemake itself killed while a part runs, and its jobs: unlocked and
#    run again with --rerun-incomplete, it resumes that part;
#  - a part cut short after its job finished: the join, asked for again,
#    refuses it through concat.sh's checks and writes no edge list;
#  - doc/clusters.md quoting examples/snakemake/config.yaml as it is.
#
# Locally with `snakemake --cores 2`, or, with SNAKEMAKE_SUBMIT set to a
# submission command such as 'sbatch --cpus-per-task={threads} ...', through
# Snakemake's cluster submission (`--cluster`): scripts/cluster_test.sh runs
# it so on its Slurm. Snakemake looks for finished cluster jobs every 10 s,
# or every second when CI=true, which this script sets unless CI is set
# already: the cases then take some 35 s on a one-node Slurm, not 160 s.
#
# Environment (optional): KESTRAVIN=path/to/Kestravin (default build/,
# built when missing), SNAKEMAKE_SUBMIT as above, SNAKEMAKE_WORK=DIR to work
# in (kept) instead of a temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
t0=$SECONDS
[[ -n ${SNAKEMAKE_SUBMIT:-} ]] || bash scripts/setup.sh --tests
command -v snakemake >/dev/null || { echo "snakemake: not installed (Debian package snakemake)" >&2; exit 1; }

if [[ -n ${KESTRAVIN:-} ]]; then
  bin=$(realpath "$KESTRAVIN")
else
  [[ -f build/CMakeCache.txt ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build --target Kestravin >/dev/null
  bin=$root/build/Kestravin
fi

failed=0
if [[ -n ${SNAKEMAKE_WORK:-} ]]; then
  work=$SNAKEMAKE_WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'if ((failed)); then echo "snakemake: work files kept in $work" >&2; else rm -rf "$work"; fi' EXIT
fi
snakefile=$root/examples/snakemake/Snakefile
where=local
run_args=(--cores 2)
if [[ -n ${SNAKEMAKE_SUBMIT:-} ]]; then
  where=cluster
  run_args=(--jobs 12 --cluster "$SNAKEMAKE_SUBMIT" --latency-wait 30)
  # Snakemake stops what it submitted when it is interrupted.
  [[ $SNAKEMAKE_SUBMIT == sbatch* ]] && run_args+=(--cluster-cancel scancel)
  # Snakemake 7 looks at its cluster jobs every second, not every 10 s, when
  # CI is set: the same workflow, in a fifth of the time.
  export CI=${CI:-true}
fi

awk -v seed=7 -v lines=1500 -f scripts/gen_tirs.awk >"$work/list.dat"
# A library of every fourth line: each of those finds itself, its family the rest.
awk 'NR % 4 == 0' "$work/list.dat" >"$work/library.dat"
awk -v seed=11 -v lines=12000 -f scripts/gen_tirs.awk >"$work/big.dat"

passed=0 failed=0
# workflow DIR [snakemake options]: the workflow in DIR with DIR/config.yaml.
workflow() {
  local dir=$1
  shift
  (cd "$dir" && timeout 900 snakemake -s "$snakefile" --configfile config.yaml "${run_args[@]}" "$@" >>snakemake.log 2>&1)
}
same() { # expected actual what
  if cmp -s "$1" "$2"; then return 0; fi
  echo "$3 differs from the whole run's: $(cmp "$1" "$2" 2>&1 || true)"
  return 1
}

# name | configuration (YAML lines, ";" between them) | the whole run's options
cases=(
  "square, 12 parts|parts: 12;cutoff: 100|"
  "one part|parts: 1;cutoff: 100;threads: 2|"
  "no edge at all|parts: 3;cutoff: 100000|"
  "filters, 80-80-80|parts: 5;cutoff: 60;identity: true;min_identity: 0.8;min_coverage: 0.8;min_aligned: 40|--identity --min-identity 0.8 --min-coverage 0.8 --min-aligned 40"
  "options|parts: 3;cutoff: 90;options: \"--identity --min-coverage 0.7\"|--identity --min-coverage 0.7"
  "against a library, --best 2|parts: 4;cutoff: 80;against: library.dat;best: 2;min_identity: 0.6|--against library.dat --best 2 --min-identity 0.6"
)
# Jobs submitted in DIR so far, as Snakemake's log tells them.
submitted() { grep -c 'Submitted .*job .* with external jobid' "$1/snakemake.log" 2>/dev/null || true; }
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name conf opts <<<"$c"
  dir=$work/case.$((++n))
  mkdir "$dir"
  ln -s ../list.dat "$dir/list.dat"
  ln -s ../library.dat "$dir/library.dat"
  { echo "list: list.dat"; echo "kestravin: $bin"; echo "threads: 1"; tr ';' '\n' <<<"$conf"; } >"$dir/config.yaml"
  cutoff=$(sed -n 's/^cutoff: //p' "$dir/config.yaml")
  # shellcheck disable=SC2086 # opts holds several options
  (cd "$dir" && if [[ $opts == *--against* ]]; then
    "$bin" -q $opts list.dat whole.dat "$cutoff"
  else
    "$bin" -q $opts --families whole.families list.dat whole.dat "$cutoff"
  fi)
  bad=""
  s0=$SECONDS
  parts=$(sed -n 's/^parts: //p' "$dir/config.yaml")
  if ! workflow "$dir"; then
    bad="the workflow failed: $(tail -n 5 "$dir/snakemake.log")"
  elif [[ $where == cluster ]] && (($(submitted "$dir") != parts)); then
    bad="$(submitted "$dir") jobs were submitted, not one for each of the $parts parts"
  elif ! bad=$(same "$dir/whole.dat" "$dir/kestravin/edges.dat" "edges.dat"); then
    :
  elif [[ -f $dir/whole.families ]] && ! bad=$(same "$dir/whole.families" "$dir/kestravin/families.tsv" "families.tsv"); then
    :
  elif [[ ! -f $dir/whole.families && -e $dir/kestravin/families.tsv ]]; then
    bad="families.tsv written against a library"
  fi
  if [[ -n $bad ]]; then
    failed=$((failed + 1))
    echo "FAIL: snakemake $where: $name: $bad"
  else
    passed=$((passed + 1))
    echo "ok: snakemake $where: $name: $(wc -l <"$dir/whole.dat") edges$([[ -f $dir/whole.families ]] && echo ", $(cut -f2 "$dir/whole.families" | sort -u | wc -l) families") as the whole run ($((SECONDS - s0)) s)"
  fi
done

json_field() { sed -n "s/^  \"$2\": \([0-9]*\),\{0,1\}\$/\1/p" "$1"; }

# The kill cases: in DIR, the big list in two parts of one thread, the
# workflow started in the background (sm: its PID) and waited on until part
# 1's Kestravin has written edges (pid: its PID).
start_killable() { # dir
  local i
  mkdir "$1"
  cd "$1"
  ln -s ../big.dat big.dat
  printf 'list: big.dat\nkestravin: %s\nthreads: 1\nparts: 2\ncutoff: 100\n' "$bin" >config.yaml
  "$bin" -q -t 2 --families whole.families big.dat whole.dat 100
  (exec snakemake -s "$snakefile" --configfile config.yaml "${run_args[@]}" >snakemake.log 2>&1) &
  sm=$! pid=""
  for ((i = 0; i < 1200; i++)); do
    if [[ -s kestravin/parts/part.1 ]]; then
      pid=$(pgrep -f -- "^$bin .*--part 1/2 big.dat kestravin/parts/part.1 " || true)
      [[ -n $pid ]] && return 0
    fi
    kill -0 "$sm" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$sm" 2>/dev/null || true
  wait "$sm" 2>/dev/null || true
  echo "no Kestravin of part 1 with output within 60 s"
  return 1
}

# After the workflow ran again: the whole run's result, and part 1 resumed
# (its summary counts fewer pairs scored by this process than the part has).
# Called as r=$(resumed), where errexit does not hold: every check returns.
resumed() {
  local pairs this
  same whole.dat kestravin/edges.dat edges.dat || return 1
  same whole.families kestravin/families.tsv families.tsv || return 1
  pairs=$(json_field kestravin/parts/part.1.json pairs)
  this=$(json_field kestravin/parts/part.1.json pairs_this_process)
  if [[ -z $pairs || -z $this ]] || ((this >= pairs)); then
    echo "part 1 was not resumed: it scored ${this:-?} of its ${pairs:-?} pairs again"
    return 1
  fi
  echo "part 1 resumed, scoring $this of its $pairs pairs"
}

# One job's Kestravin killed: the workflow fails, and run again resumes
# that part alone.
killed_job() {
  local sm pid size stamp r
  start_killable "$work/killed"
  kill -KILL "$pid"
  if wait "$sm"; then echo "the workflow succeeded although a job was killed"; return 1; fi
  size=$(stat -c %s kestravin/parts/part.1)
  [[ ! -e kestravin/parts/part.1.json && -s kestravin/parts/part.2.json ]] ||
    { echo "want the summary of part 2 only after the kill, found: $(ls kestravin/parts)"; return 1; }
  [[ ! -e kestravin/edges.dat ]] || { echo "an edge list was joined although a job was killed"; return 1; }
  stamp=$(stat -c '%i %.9Y' kestravin/parts/part.2.json)
  workflow "$PWD" || { echo "the workflow run again failed: $(tail -n 5 snakemake.log)"; return 1; }
  [[ $(stat -c '%i %.9Y' kestravin/parts/part.2.json) == "$stamp" ]] || { echo "part 2, finished, was run again"; return 1; }
  r=$(resumed) || { echo "$r"; return 1; }
  echo "killed with $size bytes written; $r; part 2 left as it was"
}

# Snakemake itself killed (SIGKILL, as when its machine is lost) while part
# 1 runs, then the jobs' Kestravin: the workflow, unlocked, runs again with
# --rerun-incomplete, resumes part 1 and gives the whole run's result.
killed_workflow() {
  local sm pid i left r
  start_killable "$work/killed-workflow"
  kill -KILL "$sm"
  wait "$sm" 2>/dev/null || true
  # Its jobs outlive it: they must be gone before the workflow runs again.
  for ((i = 0; i < 100; i++)); do
    left=$(pgrep -f -- "^$bin .* big.dat kestravin/parts/part\." || true)
    [[ -z $left ]] && break
    # shellcheck disable=SC2086 # one PID a word
    kill -KILL $left 2>/dev/null || true
    sleep 0.1
  done
  [[ -z $left ]] || { echo "Kestravin still running after the kill: $left"; return 1; }
  [[ ! -e kestravin/parts/part.1.json ]] || { echo "part 1 finished before it was killed"; return 1; }
  (snakemake -s "$snakefile" --configfile config.yaml --unlock >>snakemake.log 2>&1) ||
    { echo "snakemake --unlock failed: $(tail -n 5 snakemake.log)"; return 1; }
  workflow "$PWD" --rerun-incomplete || { echo "the workflow run again failed: $(tail -n 5 snakemake.log)"; return 1; }
  r=$(resumed) || { echo "$r"; return 1; }
  echo "unlocked and run again with --rerun-incomplete: $r"
}

# A part cut short after its job finished: the join refuses it.
cut_part() {
  local dir=$work/case.1
  cd "$dir"
  truncate -s -1 kestravin/parts/part.3
  if workflow "$dir" --forcerun join; then echo "the join accepted a part cut short"; return 1; fi
  grep -qF "concat.sh: kestravin/parts/part.3 has changed since its run finished" snakemake.log ||
    { echo "the join failed without concat.sh's message: $(tail -n 5 snakemake.log)"; return 1; }
  [[ ! -e kestravin/edges.dat ]] || { echo "an edge list was left by the refused join"; return 1; }
  echo "refused: $(grep -oF 'concat.sh: kestravin/parts/part.3 has changed since its run finished' snakemake.log | head -n 1)"
}

# doc/clusters.md quotes the shipped config.yaml whole.
doc_config() {
  local quoted
  quoted=$(awk '$0 == "<!-- snakemake: config.yaml -->" {mark = 1; next}
    mark && /^```/ {if (inside) exit; inside = 1; next}
    inside {print}' "$root/doc/clusters.md")
  if [[ $quoted != "$(cat "$root/examples/snakemake/config.yaml")" ]]; then
    echo "doc/clusters.md's quote of examples/snakemake/config.yaml differs from the file:"
    diff "$root/examples/snakemake/config.yaml" <(echo "$quoted") || true
    return 1
  fi
  echo "doc/clusters.md quotes examples/snakemake/config.yaml as it is"
}

# Each check in a subshell of its own with errexit (not in an "if", where
# errexit would be ignored).
for check in killed_job killed_workflow cut_part doc_config; do
  s0=$SECONDS
  set +e
  (set -e; "$check") >"$work/$check.out" 2>&1
  rc=$?
  set -e
  if ((rc == 0)); then
    passed=$((passed + 1))
    echo "ok: snakemake $where: $check: $(cat "$work/$check.out") ($((SECONDS - s0)) s)"
  else
    failed=$((failed + 1))
    echo "FAIL: snakemake $where: $check: $(cat "$work/$check.out")"
  fi
done
echo "snakemake $where: $(snakemake --version), took $((SECONDS - t0)) s"
echo "snakemake $where: $passed passed, $failed failed"
((failed == 0))
