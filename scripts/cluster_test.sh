#!/usr/bin/env bash
# Runs the cluster recipes of examples/cluster/ on the real engines and checks
# that each one gives exactly the edge list of a single run:
#  - a one-node Slurm started here (munged, slurmctld -D, slurmd -D, as root,
#    state and sockets in a temporary directory, every address 127.0.0.1 and
#    no name looked up), with slurm_array.sh submitted as shipped and the
#    parts joined by concat.sh;
#  - one task of a bigger run killed mid-run (SIGKILL), what it left
#    checked to be a prefix of the part up to a cut last line, then
#    resubmitted with --resume;
#  - parallel.sh under GNU parallel;
#  - the progress and summary advice of doc/clusters.md run as written, and concat.sh
#    refusing the parts of an array whose one task was killed;
#  - doc/clusters.md quoting the three files' heads as they are;
#  - the Snakemake workflow of examples/snakemake/ submitting its jobs to
#    this Slurm (scripts/snakemake_test.sh with SNAKEMAKE_SUBMIT=sbatch ...).
# Every daemon is stopped by PID on exit, also when a check fails. Exit 77
# (skip) when Slurm cannot run on this machine, 1 when a check fails.
#
# Environment (optional): KESTRAVIN=binary (default build/Kestravin, built
# when missing), CLUSTER_KEEP=1 keeps the temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
t0=$(date +%s.%N)
cutoff=100

if ((EUID != 0)); then
  echo "SKIP: cluster test: must run as root (it starts munged, slurmctld and slurmd)"
  exit 77
fi

bash scripts/setup.sh --for cluster

bin=${KESTRAVIN:-build/Kestravin}
if [[ ! -x $bin ]]; then
  [[ -z ${KESTRAVIN:-} ]] || { echo "KESTRAVIN=$bin is not an executable" >&2; exit 1; }
  bash scripts/setup.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j4 --target Kestravin
fi
bin=$(realpath "$bin")

# munged wants its socket directory searchable by all and its key readable
# by its own user only.
tmp=$(mktemp -d /tmp/kestravin-cluster.XXXXXX)
chmod 755 "$tmp"
mkdir -m 755 "$tmp/munge" "$tmp/log" "$tmp/work"
mkdir -m 700 "$tmp/munge-key" "$tmp/state" "$tmp/spool"
key=$tmp/munge-key/munge.key sock=$tmp/munge/munge.socket conf=$tmp/slurm.conf
munged_pid="" ctld_pid="" slurmd_pid=""

# Processes of this test still alive: the daemons, and anything naming the
# temporary directory in its command line or environment (slurmstepd and the
# jobs inherit SLURM_CONF), this shell excepted.
ours() {
  local p
  for p in $munged_pid $ctld_pid $slurmd_pid $(pgrep -f -- "$tmp") $(pgrep -x slurmstepd); do
    [[ $p != "$$" && $p != "$BASHPID" && -d /proc/$p ]] || continue
    if [[ " $munged_pid $ctld_pid $slurmd_pid " == *" $p "* ]] ||
      grep -qsF -- "$tmp" "/proc/$p/cmdline" "/proc/$p/environ"; then
      echo "$p"
    fi
  done | sort -un
}

stop_pid() { # pid: TERM, up to 10 s, then KILL
  local p=$1 i
  [[ -n $p ]] && kill -0 "$p" 2>/dev/null || return 0
  kill -TERM "$p" 2>/dev/null
  for ((i = 0; i < 100; i++)); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$p" 2>/dev/null
  wait "$p" 2>/dev/null
  return 0
}

show_logs() {
  local f
  for f in "$tmp"/log/*.log "$tmp"/work/*/slurm-*.out; do
    [[ -s $f ]] || continue
    echo "--- ${f#"$tmp"/} (last lines)"
    tail -n 15 "$f"
  done
}

cleanup() {
  local status=$? left i
  set +e
  trap - EXIT INT TERM
  # Interrupted or failed: whatever a check had under way (a waiting sbatch,
  # a job's Kestravin) goes first, by PID, so that it cannot hold things up.
  if ((status != 0)); then
    for i in $(ours); do
      [[ " $munged_pid $ctld_pid $slurmd_pid " == *" $i "* ]] || kill -KILL "$i" 2>/dev/null
    done
  fi
  if [[ -n $ctld_pid ]] && kill -0 "$ctld_pid" 2>/dev/null; then
    scancel --quiet --user=root 2>/dev/null
    for ((i = 0; i < 150; i++)); do
      [[ -z $(squeue -h -o %i 2>/dev/null) ]] && break
      sleep 0.2
    done
  fi
  stop_pid "$slurmd_pid"
  stop_pid "$ctld_pid"
  stop_pid "$munged_pid"
  unset SLURM_CONF
  # A job's slurmstepd may still be finishing its last messages.
  for ((i = 0; i < 100; i++)); do
    left=$(ours)
    [[ -z $left ]] && break
    sleep 0.1
  done
  if [[ -n $left ]]; then
    echo "FAIL: still running after the daemons stopped, killed now:"
    for i in $left; do echo "  $i $(tr '\0' ' ' <"/proc/$i/cmdline" 2>/dev/null)"; kill -KILL "$i" 2>/dev/null; done
    ((status == 0 || status == 77)) && status=1
  fi
  left=$(ours)
  [[ -z $left ]] || { echo "FAIL: could not stop: $left"; status=1; }
  if ((status != 0 && status != 77)) || [[ -n ${CLUSTER_KEEP:-} ]]; then
    show_logs
    echo "state and logs kept in $tmp"
  else
    rm -rf "$tmp"
  fi
  awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "cluster test took %.1f s\n", b - a }'
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A daemon that dies at start: the first "error:" or "fatal:" line of its
# log says why (a later one is often only the consequence: an address that
# could not be resolved ends as "Address family not supported"). Skip when
# that cause is the system refusing something (a missing kernel feature, a
# sandbox limit, no cgroup file system), fail for anything else, such as a
# configuration Slurm no longer accepts or a name it cannot resolve.
died() { # name log
  local logs=("$2" "${2%.log}.err") why
  echo "$1 exited during start-up:"
  tail -n 20 "${logs[@]}" 2>/dev/null || true
  # slurmd always says that the node has fewer CPUs than the machine (the
  # configuration gives it at most 4 on purpose) and goes on.
  why=$(cat "${logs[@]}" 2>/dev/null | grep -i -E '(^|[^[:alnum:]_])(error|fatal):' |
    grep -v 'Node configuration differs from hardware' | head -n 1 | sed 's/^\[[^]]*\] //' || true)
  why=${why:-its log names no error}
  if [[ $1 == slurmd ]] && ! mountpoint -q /sys/fs/cgroup 2>/dev/null; then
    echo "SKIP: cluster test: slurmd cannot run on this machine: /sys/fs/cgroup is not mounted (slurmd needs it even with proctrack/linuxproc and task/none): $why"
    exit 77
  fi
  if grep -qiE 'not permitted|not implemented|not supported|permission denied|cgroup|namespace|no such device|protocol not available' <<<"$why"; then
    echo "SKIP: cluster test: $1 cannot run on this machine: $why"
    exit 77
  fi
  echo "FAIL: $1 exited during start-up: $why"
  exit 1
}

# Polls until the command succeeds, failing loudly after the time limit or
# as soon as one of the daemons started so far has exited.
wait_for() { # seconds what command...
  local limit=$1 what=$2 i
  shift 2
  for ((i = 0; i < limit * 10; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    [[ -z $munged_pid ]] || kill -0 "$munged_pid" 2>/dev/null || died munged "$tmp/log/munged.log"
    [[ -z $ctld_pid ]] || kill -0 "$ctld_pid" 2>/dev/null || died slurmctld "$tmp/log/slurmctld.log"
    [[ -z $slurmd_pid ]] || kill -0 "$slurmd_pid" 2>/dev/null || died slurmd "$tmp/log/slurmd.log"
    sleep 0.1
  done
  echo "FAIL: no $what after $limit s"
  [[ -z $ctld_pid ]] || sinfo -N -o '%N %t %E' || true
  exit 1
}

# --- munged ---------------------------------------------------------------
dd if=/dev/urandom of="$key" bs=1024 count=1 status=none
chown root:root "$key"
chmod 0400 "$key"
munged --foreground --socket="$sock" --key-file="$key" --pid-file="$tmp/munge/munged.pid" \
  --seed-file="$tmp/munge/munged.seed" >"$tmp/log/munged.log" 2>&1 &
munged_pid=$!
munge_works() { munge -n -S "$sock" | unmunge -S "$sock"; }
wait_for 20 "munge credential from munged" munge_works

# --- slurm.conf -------------------------------------------------------------
# Two free ports below the ephemeral range, taken from the kernel's own list
# of sockets in use.
used=" $(for f in /proc/net/tcp /proc/net/tcp6; do
  [[ -r $f ]] && awk 'NR > 1 { split($2, a, ":"); print a[2] }' "$f"
done | while read -r h; do echo $((16#$h)); done | tr '\n' ' ') "
while :; do
  port=$((20000 + RANDOM % 12000))
  [[ $used == *" $port "* || $used == *" $((port + 1)) "* ]] || break
done
cpus=$(nproc)
((cpus > 4)) && cpus=4
node=$(uname -n)
node=${node%%.*}
# No name is looked up, so that the host name need not resolve, nor resolve
# to 127.0.0.1: slurmctld knows it is the controller by its own short host
# name, which SlurmctldHost gives together with the address clients use,
# and the node's address is given too. CommunicationParameters NoInAddrAny
# and NoCtldInAddrAny are left out: they make both daemons listen on the
# address the host name resolves to (none without an /etc/hosts line for it,
# 127.0.1.1 with the line Debian's installer writes). The daemons listen on
# every interface instead, on two random ports, and accept only credentials
# made with this test's own fresh munge key; all traffic goes to 127.0.0.1.
# proctrack/linuxproc and task/none need no cgroup controllers, which
# containers and sandboxes often lack (slurmd still wants /sys/fs/cgroup
# mounted). batch_sched_delay=0 starts array tasks without the
# default 3 s pause, and a small MinJobAge keeps sbatch --wait polling every
# 2 s rather than backing off to 32 s.
cat >"$conf" <<EOF
ClusterName=kestravin-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$sock
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MailProg=/bin/true
ReturnToService=2
KillWait=5
MinJobAge=4
SchedulerParameters=batch_sched_delay=0
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=500 State=UNKNOWN
PartitionName=debug Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$conf

# --- slurmctld and slurmd, in the foreground of their own -------------------
slurmctld -D -f "$conf" >"$tmp/log/slurmctld.err" 2>&1 &
ctld_pid=$!
ctld_up() { scontrol ping | grep -q 'is UP'; }
wait_for 30 "slurmctld answering on port $port" ctld_up
slurmd -D -N "$node" -f "$conf" >"$tmp/log/slurmd.err" 2>&1 &
slurmd_pid=$!
node_idle() { [[ $(sinfo -h -n "$node" -o %t) == idle ]]; }
wait_for 60 "idle node in sinfo" node_idle
echo "slurm: $(sinfo -h -o '%P %D %t %c CPUs') (ports $port, $((port + 1)); $(slurmctld -V))"

# --- checks -------------------------------------------------------------------
passed=0 failed=0 skipped=0
step() { # name function: each step runs in a subshell of its own with errexit
  local rc s0=$SECONDS
  echo "== $1"
  set +e
  (set -e; "$2")
  rc=$?
  set -e
  case $rc in
    0) passed=$((passed + 1)); echo "ok: $1 ($((SECONDS - s0)) s)" ;;
    77) skipped=$((skipped + 1)); echo "skipped: $1 ($((SECONDS - s0)) s)" ;;
    *) failed=$((failed + 1)); echo "FAIL: $1 (status $rc)" ;;
  esac
}

# A node that drains (say, after a job it could not start) leaves the jobs
# pending for ever: the loops that wait for jobs give up on it at once.
node_broken() {
  local st
  st=$(sinfo -h -n "$node" -o %t 2>/dev/null || true)
  case $st in
    drain* | drng* | down* | fail* | inval*)
      echo "node went $st: $(sinfo -h -n "$node" -o %E 2>/dev/null || true)" ;;
    *) return 1 ;;
  esac
}

sbatch_wait() { # sbatch options and arguments
  local p i
  sbatch --wait --quiet "$@" &
  p=$!
  for ((i = 0; i < 1200; i++)); do
    kill -0 "$p" 2>/dev/null || { wait "$p"; return; }
    node_broken && { kill "$p"; wait "$p"; return 1; }
    sleep 0.5
  done
  echo "jobs not done after 600 s"
  kill "$p"; wait "$p"; return 1
}

same() { # expected actual what
  if cmp -s "$1" "$2"; then
    echo "$3: identical to the single run ($(wc -l <"$1") edges)"
  else
    echo "$3: differs from the single run:"
    cmp "$1" "$2" || true
    return 1
  fi
}

list=$tmp/work/list.dat whole=$tmp/work/whole.dat
awk -v seed=7 -v lines=1500 -f scripts/gen_tirs.awk >"$list"
"$bin" -q "$list" "$whole" "$cutoff"
[[ -s $whole ]] || { echo "FAIL: the single run wrote no edges"; exit 1; }
export KESTRAVIN=$bin
parts=12                   # ten or more, so that a name-ordered join would differ
cpt=$((cpus >= 2 ? 2 : 1)) # two threads per task when the node has the CPUs

# doc/clusters.md quotes each script's head, the comment lines before its
# first command (usage, defaults, #SBATCH lines), in the code block after the
# line that names the script and ends in ":".
doc_quotes() {
  local f
  for f in slurm_array.sh concat.sh parallel.sh; do
    awk -v name="examples/cluster/$f" '
      index($0, "`" name "`") && /:$/ { want = 1; next }
      want && /^```/ { if (inside) exit; inside = 1; next }
      inside { print }' doc/clusters.md >"$tmp/work/quoted.$f"
    awk '!/^#/ {exit} {print}' "examples/cluster/$f" >"$tmp/work/head.$f"
    if [[ -s $tmp/work/head.$f ]] && cmp -s "$tmp/work/head.$f" "$tmp/work/quoted.$f"; then
      echo "doc/clusters.md quotes the head of examples/cluster/$f as it is"
    else
      echo "doc/clusters.md's quote of the head of examples/cluster/$f differs from the file:"
      diff "$tmp/work/head.$f" "$tmp/work/quoted.$f" || true
      return 1
    fi
  done
}

slurm_array() {
  local dir=$tmp/work/slurm
  mkdir -p "$dir"
  cd "$dir"
  sbatch_wait --array=1-$parts --cpus-per-task=$cpt \
    "$root/examples/cluster/slurm_array.sh" "$list" $parts $cutoff "$dir/parts"
  bash "$root/examples/cluster/concat.sh" $parts "$dir/parts" >"$dir/edges.dat"
  same "$whole" "$dir/edges.dat" "slurm array of $parts tasks, $cpt CPUs each"
}

# One task of a bigger run, killed with SIGKILL as soon as it has written
# something: what it leaves must be, up to a cut last line, a prefix of that part's
# edges, and a resubmission with --resume must complete it exactly.
kill_resume() {
  local dir=$tmp/work/resume big=$tmp/work/resume/big.dat ref=$tmp/work/resume/ref.1 out job pid i size
  mkdir -p "$dir"
  cd "$dir"
  out=$dir/parts/part.1
  awk -v seed=11 -v lines=12000 -f "$root/scripts/gen_tirs.awk" >"$big"
  "$bin" -q --part 1/2 "$big" "$ref" $cutoff
  job=$(sbatch --parsable --array=1 --cpus-per-task=1 "$root/examples/cluster/slurm_array.sh" "$big" 2 $cutoff "$dir/parts")
  job=${job%%;*}
  pid=""
  for ((i = 0; i < 1200; i++)); do
    if [[ -s $out ]]; then
      pid=$(pgrep -f -- "--part 1/2 $big $out" || true)
      [[ -n $pid ]] && break
    fi
    [[ -n $(squeue -h -j "$job" -o %i 2>/dev/null) ]] || { echo "task ended before it could be killed"; return 1; }
    if node_broken; then return 1; fi
    sleep 0.05
  done
  [[ -n $pid ]] || { echo "no Kestravin process with output after 60 s"; return 1; }
  kill -KILL "$pid"
  for ((i = 0; i < 300; i++)); do
    [[ -z $(squeue -h -j "$job" -o %i 2>/dev/null) ]] && break
    sleep 0.1
  done
  [[ -z $(squeue -h -j "$job" -o %i 2>/dev/null) ]] || { echo "task still listed 30 s after the kill"; return 1; }
  scontrol show job "$job" | grep -o 'JobState=[A-Z]*' || true
  size=$(stat -c %s "$out")
  echo "killed task left $size of $(stat -c %s "$ref") bytes"
  ((size > 0 && size < $(stat -c %s "$ref"))) || { echo "the kill did not land mid-run"; return 1; }
  # SIGKILL may cut the last line (one thread: nothing is written ahead);
  # up to its last line feed the file must be a prefix of the part.
  local whole
  whole=$(($(head -c "$size" "$out" | tr -cd '\n' | wc -c)))
  whole=$(head -n "$whole" "$out" | wc -c)
  cmp -s -n "$whole" "$out" "$ref" || { echo "the killed task's whole lines are not a prefix of the part"; return 1; }
  echo "of which $whole bytes are whole lines"
  KESTRAVIN_OPTS=--resume sbatch_wait --array=1 --cpus-per-task=1 \
    "$root/examples/cluster/slurm_array.sh" "$big" 2 $cutoff "$dir/parts"
  same "$ref" "$out" "part 1/2 killed, then resumed with --resume"
}

gnu_parallel() {
  local dir=$tmp/work/parallel
  mkdir -p "$dir/home/.parallel"
  touch "$dir/home/.parallel/will-cite"
  cd "$dir"
  HOME=$dir/home JOBS=4 THREADS=1 timeout 600 bash "$root/examples/cluster/parallel.sh" "$list" $parts $cutoff "$dir/parts"
  bash "$root/examples/cluster/concat.sh" $parts "$dir/parts" >"$dir/edges.dat"
  same "$whole" "$dir/edges.dat" "GNU parallel, $parts parts"
}

# The advice on progress and summaries in doc/clusters.md, its code block run as it
# stands in a directory holding tirs.dat and the recipes: every task's log
# shows its progress totals, every part has its summary, and the joined parts
# are the single run.
doc_progress_stats() {
  local dir=$tmp/work/advice block k n=16 cut=60
  mkdir -p "$dir"
  cd "$dir"
  block=$(awk '$0 == "<!-- cluster: progress -->" {mark = 1; next}
    mark && /^```sh$/ {inside = 1; next}
    inside && /^```$/ {exit}
    inside {print}' "$root/doc/clusters.md")
  [[ -n $block ]] || { echo "doc/clusters.md has no code block marked <!-- cluster: progress -->"; return 1; }
  grep -q -- "--array=1-$n --cpus-per-task=2 .* tirs.dat $n $cut parts" <<<"$block" ||
    { echo "the block of doc/clusters.md is not the 16 parts at cut-off 60 of 2 CPUs each that this check expects:"; echo "$block"; return 1; }
  if ((cpus < 2)); then
    echo "SKIP: the node has $cpus CPU, the block of doc/clusters.md asks for 2 a task"
    return 77
  fi
  cp "$list" tirs.dat
  ln -s "$root/examples" examples
  "$bin" -q tirs.dat whole.dat $cut
  echo "$block" | sed 's/^/  $ /'
  timeout 600 bash -e -o pipefail -c "$block" >block.out
  same whole.dat edges.dat "the block of doc/clusters.md, $n parts joined by concat.sh"
  [[ $(grep -c '^finished: ' block.out) == "$n" ]] ||
    { echo "the task logs hold $(grep -c '^finished: ' block.out) progress totals, not $n:"; head -n 5 block.out; return 1; }
  echo "progress in every task's log, e.g. $(ls slurm-*_1.out): $(cat slurm-*_1.out)"
  for ((k = 1; k <= n; k++)); do
    grep -qx "  \"part\": \"$k/$n\"," "parts/part.$k.json" ||
      { echo "parts/part.$k.json is not the summary of part $k/$n"; return 1; }
  done
  echo "parts/part.K.json: the summary of each of the $n parts"
}

# One task of a two-part array killed with SIGKILL while it writes, the other
# left to finish: concat.sh must refuse the parts, naming the killed one, and
# join them once that task has been run again with --resume.
killed_task_concat() {
  local dir=$tmp/work/killed big=$tmp/work/killed/big.dat out=$tmp/work/killed/parts/part.1 job pid i status
  mkdir -p "$dir"
  cd "$dir"
  awk -v seed=13 -v lines=12000 -f "$root/scripts/gen_tirs.awk" >"$big"
  "$bin" -q -t "$cpus" "$big" whole.dat $cutoff
  job=$(sbatch --parsable --array=1-2 --cpus-per-task=1 "$root/examples/cluster/slurm_array.sh" "$big" 2 $cutoff "$dir/parts")
  job=${job%%;*}
  pid=""
  for ((i = 0; i < 1200; i++)); do
    [[ -s $out ]] && pid=$(pgrep -f -- "--part 1/2 $big $out" || true)
    [[ -n $pid ]] && break
    [[ -n $(squeue -h -j "$job" -o %i 2>/dev/null) ]] || { echo "the tasks ended before one could be killed"; return 1; }
    if node_broken; then return 1; fi
    sleep 0.05
  done
  [[ -n $pid ]] || { echo "no Kestravin process of task 1 with output after 60 s"; return 1; }
  kill -KILL "$pid"
  for ((i = 0; i < 1200; i++)); do
    [[ -z $(squeue -h -j "$job" -o %i 2>/dev/null) ]] && break
    if node_broken; then return 1; fi
    sleep 0.1
  done
  [[ -z $(squeue -h -j "$job" -o %i 2>/dev/null) ]] || { echo "tasks still listed 120 s after the kill"; return 1; }
  echo "task 1 killed with $(stat -c %s "$out") bytes written, task 2 finished"
  status=0
  bash "$root/examples/cluster/concat.sh" 2 parts >edges.dat 2>concat.err || status=$?
  if ((status != 1)) || [[ -s edges.dat ]] || ! grep -qF "concat.sh: parts/part.1 did not finish" concat.err; then
    echo "concat.sh on the killed part: status $status (want 1), $(wc -c <edges.dat) bytes out (want 0), said: $(cat concat.err)"
    return 1
  fi
  [[ -s parts/part.2.json && ! -e parts/part.1.json ]] ||
    { echo "want the summary of part 2 only, found: $(ls parts)"; return 1; }
  echo "concat.sh refused, exit 1: $(cat concat.err)"
  KESTRAVIN_OPTS=--resume sbatch_wait --array=1 --cpus-per-task=1 \
    "$root/examples/cluster/slurm_array.sh" "$big" 2 $cutoff "$dir/parts"
  bash "$root/examples/cluster/concat.sh" 2 parts >edges.dat
  same whole.dat edges.dat "task 1 resumed, then both parts joined"
}

# The Snakemake workflow of examples/snakemake/ through Snakemake's cluster
# submission to this Slurm: the cases of scripts/snakemake_test.sh, the
# killed job among them. --parsable: Snakemake takes sbatch's output as the
# job's id, which scancel gets when the workflow is interrupted.
snakemake_slurm() {
  local dir=$tmp/work/snakemake
  mkdir -p "$dir"
  SNAKEMAKE_WORK=$dir SNAKEMAKE_SUBMIT="sbatch --parsable --cpus-per-task={threads} --output=$dir/slurm-%j.out" \
    bash "$root/scripts/snakemake_test.sh"
}

step "doc/clusters.md quotes the recipes' heads" doc_quotes
step "Slurm job array, parts joined in order" slurm_array
step "Slurm task killed and resumed" kill_resume
step "GNU parallel" gnu_parallel
step "progress and summary advice of doc/clusters.md on Slurm" doc_progress_stats
step "Slurm task killed: concat.sh refuses its part" killed_task_concat
step "Snakemake workflow submitting to Slurm" snakemake_slurm

# Loud on purpose: a skipped check must not pass unseen in a green run.
((skipped == 0)) || echo "NOTE: $skipped check(s) SKIPPED, see the SKIP lines above"
echo "cluster: $passed passed, $failed failed, $skipped skipped"
((failed == 0)) || exit 1
