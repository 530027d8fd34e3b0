#!/usr/bin/env bash
# bench/choice.sh on the CPUs it meets elsewhere, faked on this one: its
# binary run under ../shared/tools/cpu-mask.sh (beside the clone), which
# hides AVX-512 (noavx512: an AVX2 machine) or every AVX (sse41) by CPUID
# faulting. The mask wraps the binary alone (--wrapper), not the script:
# the compiler that builds the workload generator does not run masked. Each must name the variants such a CPU runs,
# agree on the edges (choice.sh stops on a mismatch) and print its table,
# one row a shape. The figures are printed, never judged: status 2 (a
# ratio over 1.05 on a shared machine) passes.
#
# Skipped (status 77) where the kernel has no CPUID faulting, since the
# mask then hides nothing.
#
# Environment (optional): KESTRAVIN (default: built into build-choice),
# SHAPES ("family5 against60"), REPEATS (1), MASK (the mask tool).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mask=${MASK:-$root/../shared/tools/cpu-mask.sh}
if ! grep -q cpuid_fault /proc/cpuinfo; then
  echo "SKIP choice_masked: this CPU or kernel has no CPUID faulting (no cpuid_fault in /proc/cpuinfo), so nothing can be hidden"
  exit 77
fi
if [[ ! -f $mask ]]; then
  echo "SKIP choice_masked: no mask tool at $mask"
  exit 77
fi
bin=${KESTRAVIN:-}
if [[ -z $bin ]]; then
  cmake -S . -B build-choice -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAVIN_TESTS=OFF >/dev/null
  cmake --build build-choice --target Kestravin >/dev/null
  bin=$root/build-choice/Kestravin
fi
fail=0
for mode in noavx512 sse41; do
  case $mode in
    noavx512) want=" avx2 sse41 generic" ;;
    sse41) want=" sse41 generic" ;;
  esac
  out=$(mktemp)
  echo "choice_masked: bash bench/choice.sh under cpu-mask.sh $mode"
  status=0
  work=$root/bench/work-choice-$mode
  mkdir -p "$work"
  bash "$mask" --wrapper "$mode" "$bin" "$work/Kestravin"
  SHAPES=${SHAPES:-family5 against60} REPEATS=${REPEATS:-1} WORK=$work KESTRAVIN=$work/Kestravin \
    bash bench/choice.sh >"$out" 2>&1 || status=$?
  cat "$out"
  read -r -a shapes <<<"${SHAPES:-family5 against60}"
  rows=$(awk -v list="${shapes[*]}" 'BEGIN { n = split(list, s, " "); for (k = 1; k <= n; k++) w[s[k]] = 1 }
    ($1 in w) && NF > 5 { c++ } END { print c + 0 }' "$out")
  said=$(grep '^variants this CPU runs:' "$out" | cut -d: -f2- || true)
  if [[ $status != 0 && $status != 2 ]]; then
    echo "choice_masked: $mode: choice.sh ended with status $status" >&2
    fail=1
  elif [[ $said != "$want" ]]; then
    echo "choice_masked: $mode: variants '$said', expected '$want'" >&2
    fail=1
  elif ((rows != ${#shapes[@]})); then
    echo "choice_masked: $mode: $rows rows in the table for ${#shapes[@]} shapes" >&2
    fail=1
  fi
  rm -f "$out"
done
((fail == 0)) && echo "choice_masked: passed (noavx512 and sse41: the variants named, every shape's row printed)"
exit $fail
