#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ (clang, ASan + UBSan) and runs them
# all at once, each for FUZZ_SECONDS from its seed corpus in
# fuzz/corpus/<target>/. The stage takes FUZZ_SECONDS whatever the machine;
# with fewer CPUs than targets they share the CPUs, so the fuzzing done
# grows with the CPUs up to one per target. Any finding fails the script;
# the input that caused it is kept in <build>/findings/<target>/ and printed
# in base64.
#
# Environment (optional): FUZZ_SECONDS=60 per target, FUZZ_BUILD=build-fuzz,
# FUZZ_TARGETS="kernel_fuzz pipeline_fuzz" (default: every fuzz/*_fuzz.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh --tests
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-build-fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac
if [[ -n ${FUZZ_TARGETS:-} ]]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target "${targets[@]}"

run_one() {
  local t=$1 seeds=$root/fuzz/corpus/$1
  local work=$build/corpus/$t findings=$build/findings/$t
  mkdir -p "$work" "$findings"
  rm -f "$findings"/*
  # New inputs go to the build's corpus (first directory); the seeds stay as
  # they are. -timeout makes a slow input a finding too.
  (cd "$findings" && "$build/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -max_len=4096 -len_control=0 -print_final_stats=1 "$work" "$seeds") >"$build/$t.log" 2>&1
}

status=0
declare -A pid result
for t in "${targets[@]}"; do
  run_one "$t" &
  pid[$t]=$!
done
for t in "${targets[@]}"; do
  if wait "${pid[$t]}"; then result[$t]=ok; else result[$t]=FAILED; fi
  [[ ${result[$t]} == ok ]] || status=1
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log")
  echo "fuzz $t: ${result[$t]}, ${runs:-?} inputs in ${seconds}s"
  if [[ ${result[$t]} != ok ]]; then
    tail -n 40 "$build/$t.log"
    for f in "$build/findings/$t"/*; do
      [[ -f $f ]] || continue
      echo "finding $f (base64):"
      base64 -w 0 "$f"
      echo
    done
  fi
done
exit $status
