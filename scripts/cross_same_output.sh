#!/usr/bin/env bash
# The aarch64 binary, under qemu-aarch64, writes the same bytes as the x86
# one on the bench workloads (bench/perf.sh's shapes at its default sizes
# where the emulator allows: a family list of 2,000 lines at cut-offs 5 and
# 60, unrelated lines, copies, wide lines, a long pair, one line of a
# million bases among short ones; and a list against a library, the
# identity columns), on one and two threads, with the kernels it picks
# (NEON), and on some with the portable ones forced.
#
#   bash scripts/cross_same_output.sh AARCH64_BUILD
#
# The x86 binary and the workload generator (bench/e2e/gen_workload, whose
# output is the same bytes on any platform) come from NATIVE_BUILD
# (default build-release, the shipped build CI makes before), configured as
# scripts/package_test.sh configures it when it is not there; JOBS=n build
# jobs (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
cross=${1:?usage: $0 AARCH64_BUILD}
native=${NATIVE_BUILD:-build-release}
if [[ ! -f $native/CMakeCache.txt ]]; then
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAVIN_TESTS=OFF >/dev/null
fi
cmake --build "$native" -j "${JOBS:-$(nproc)}" --target Kestravin gen_workload >/dev/null
x86=$native/Kestravin arm=$cross/Kestravin gen=$native/bench/e2e/gen_workload
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$gen" 1 2000 30 150 "$work/family.dat"
"$gen" 2 2000 30 150 "$work/unrelated.dat" 100
"$gen" 6 20 30 150 "$work/copies.src"
for _ in $(seq 100); do cat "$work/copies.src"; done >"$work/copies.dat"
"$gen" 4 100 50 5000 "$work/wide.dat"
"$gen" 5 2 5000 20000 "$work/long.dat" 0
"$gen" 7 300 30 150 "$work/oneline.src"
"$gen" 8 1 1048575 1048575 "$work/oneline.big" 100
{ head -n 150 "$work/oneline.src"; cat "$work/oneline.big"; tail -n +151 "$work/oneline.src"; } >"$work/oneline.dat"
"$gen" 10 500 30 150 "$work/library.dat"

cases=0
# The output name precedes the cut-off on the command line: put it in place.
# Each case with the kernels the aarch64 binary picks (NEON); the portable
# ones forced as well (KESTRAVIN_KERNEL=generic) on the cases named in
# $portable_too, where most of the time goes to the kernels.
portable_too=" family5 unrelated20 wide60 long60 "
run_case() { # name threads input cutoff [options...]
  local name=$1 threads=$2 input=$3 cutoff=$4
  shift 4
  "$x86" -q -t "$threads" "$@" "$work/$input.dat" "$work/x86.out" "$cutoff" >/dev/null
  local kernels=("")
  [[ $portable_too == *" $name "* ]] && kernels+=(generic)
  for kernel in "${kernels[@]}"; do
    KESTRAVIN_KERNEL=$kernel qemu-aarch64 "$arm" -q -t "$threads" "$@" "$work/$input.dat" "$work/arm.out" "$cutoff" >/dev/null
    if ! cmp -s "$work/x86.out" "$work/arm.out"; then
      echo "same_output: $name${kernel:+ with KESTRAVIN_KERNEL=$kernel}: the aarch64 and x86 outputs differ" >&2
      exit 1
    fi
    cases=$((cases + 1))
  done
  echo "same_output: $name: $(wc -l <"$work/x86.out") lines, byte-identical"
}
run_case family5 1 family 5
run_case family60_t2 2 family 60
run_case family60_identity 1 family 60 --identity
run_case unrelated20 2 unrelated 20
run_case copies60 2 copies 60
run_case wide60 2 wide 60
run_case long60 1 long 60
run_case oneline60 2 oneline 60
run_case against60_best 2 family 60 --against "$work/library.dat" --best 3 --identity
echo "same_output: $cases aarch64 runs byte-identical to the x86 run of their case"
