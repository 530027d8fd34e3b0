#!/usr/bin/env bash
# Checks that the shipped build runs on any x86-64 CPU, however old:
#  1. Only the kernel objects built for an instruction set (the ones compiled
#     with -msse4.1, -mavx2, ...) hold instructions past baseline x86-64
#     (SSE2), and none of their functions can be picked by the linker for
#     callers elsewhere (an inline or template function compiled there and
#     also elsewhere, whose copy the linker may keep for every caller).
#  2. Under qemu, emulating CPUs without SSE3, without AVX and without
#     AVX-512, the binary, forcing nothing and forcing each variant in turn,
#     writes the same edge list as on this machine: run-time dispatch must
#     fall back rather than meet an illegal instruction.
#  3. bench/choice.sh completes, names the variants and prints its table
#     with AVX-512 and with every AVX hidden (scripts/choice_masked.sh).
#  4. A build with only the scalar kernel (-DKESTRAVIN_VECTOR_KERNELS=OFF -DKESTRAVIN_TEST_TIMEOUT=900)
#     holds no such instruction at all and passes the whole test suite.
# On a machine that is not x86-64 only step 3 runs.
#
# Environment (optional): BASELINE_BUILD=build-release (the shipped build,
# which scripts/package_test.sh packages from the same directory),
# SCALAR_BUILD=build-scalar, JOBS=n parallel tests (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
base=${BASELINE_BUILD:-build-release}
scalar=${SCALAR_BUILD:-build-scalar}
jobs=${JOBS:-$(nproc)}
fail=0

# Function symbols of an object or program holding an instruction past
# baseline x86-64, as "symbol<TAB>first such mnemonic". tzcnt is left out:
# compilers emit it for bsf, which it decodes as on older CPUs, and xgetbv
# only runs after the CPU said it has it.
beyond_baseline() {
  objdump -d --no-show-raw-insn "$1" | awk '
    BEGIN {
      re = "^(addsubp[sd]|hadd[ps][sd]|hsubp[sd]|lddqu|movddup|movs[hl]dup|fisttp[sl]?l?|monitor|mwait" \
           "|pabs[bwd]|palignr|phadd(w|d|sw)|phsub(w|d|sw)|pmaddubsw|pmulhrsw|pshufb|psign[bwd]" \
           "|blendv?p[sd]|dpp[sd]|extractps|insertps|movntdqa|mpsadbw|packusdw|pblendvb|pblendw|pcmpeqq" \
           "|pextr[bdq]|phminposuw|pinsr[bdq]|pmaxs[bd]|pmaxu[wd]|pmins[bd]|pminu[wd]|pmov[sz]x[bwd][wdq]" \
           "|pmuldq|pmulld|ptest|round[ps][sd]|pcmp[ei]str[im]|pcmpgtq|crc32[bwlq]?|popcnt[wlq]?|lzcnt[wlq]?" \
           "|andn[lq]?|bextr[lq]?|blsi[lq]?|blsmsk[lq]?|blsr[lq]?|bzhi[lq]?|mulx[lq]?|pdep[lq]?|pext[lq]?" \
           "|rorx[lq]?|sarx[lq]?|shlx[lq]?|shrx[lq]?|movbe[wlq]?|adcx|adox)$"
      prefix = "^(rep|repz|repnz|repe|repne|lock|notrack|bnd|cs|ds|ss|es|fs|gs|data16|addr32|\\{vex\\}|\\{vex3\\}|\\{evex\\})$"
    }
    /^[0-9a-f]+ <.*>:$/ { sym = $2; gsub(/^<|>:$/, "", sym); seen = 0; next }
    /^ +[0-9a-f]+:\t/ {
      if (seen) next
      split($0, field, "\t"); n = split(field[2], w, / +/); k = 1
      while (k < n && w[k] ~ prefix) k++
      m = w[k]
      if (field[2] ~ /%[yz]mm|%k[0-7]/ || (m ~ /^v/ && m !~ /^ver[rw]$/) || m ~ re) { print sym "\t" m; seen = 1 }
    }'
}

# The objects of the program, each as "isa PATH" when compiled for an
# instruction set of its own (an -m flag that main.cpp, surely meant for any
# CPU, is not compiled with), else "plain PATH".
classify() {  # build
  local commands base line o
  commands=$(grep '"command"' "$1/compile_commands.json" | grep -E 'CMakeFiles/(kestravin_compare|kestravin_driver|Kestravin)\.dir/')
  base=$(grep -F 'main.cpp' <<<"$commands" | grep -oE -- ' -m[^ ]+' | sort -u || true)
  while read -r line; do
    o=$(sed -n 's/.* -o \([^ ]*\) .*/\1/p' <<<"$line")
    if [[ -n $(comm -23 <(grep -oE -- ' -m[^ ]+' <<<"$line" | sort -u) <(echo "$base")) ]]; then
      echo "isa $1/$o"
    else
      echo "plain $1/$o"
    fi
  done <<<"$commands"
}

check_instructions() {  # build program
  local build=$1 program=$2 kind o bad=0
  local names; names=$(mktemp)
  while read -r kind o; do
    if [[ $kind == plain ]]; then
      if [[ -n $(beyond_baseline "$o") ]]; then
        echo "baseline: $o (built for baseline x86-64) holds:" >&2
        beyond_baseline "$o" | head -n 5 >&2
        bad=1
      fi
      nm --defined-only "$o" | awk '{print "plain", $2, $3}' >>"$names"
    else
      nm --defined-only "$o" | awk -v o="$o" '{print o, $2, $3}' >>"$names"
    fi
  done < <(classify "$build")
  # An inline or template function compiled in an instruction-set object
  # and also elsewhere: the linker keeps one copy for every caller, so which
  # one runs depends on the link order.
  while read -r kind o; do
    [[ $kind == isa ]] || continue
    while IFS=$'\t' read -r sym mnemonic; do
      if awk -v s="$sym" -v o="$o" '$3 == s && $1 == o && $2 ~ /^[WVuw]$/ {weak = 1} $3 == s && $1 != o {other = 1} END {exit !(weak && other)}' "$names"; then
        echo "baseline: $o: $sym has $mnemonic and is shared with other objects (inline or template code compiled for this instruction set)" >&2
        bad=1
      fi
    done < <(beyond_baseline "$o")
  done < <(classify "$build")
  # A function in the program past baseline is fine only when every object
  # defining that name is an instruction-set object, and the name is either
  # local to each of them or defined by one of them alone.
  while IFS=$'\t' read -r sym mnemonic; do
    local owners globals plains
    owners=$(awk -v s="$sym" '$3 == s {print $1}' "$names" | sort -u | wc -l)
    plains=$(awk -v s="$sym" '$3 == s && $1 == "plain"' "$names" | wc -l)
    globals=$(awk -v s="$sym" '$3 == s && $2 != "t"' "$names" | wc -l)
    if ((owners == 0 || plains > 0 || (owners > 1 && globals > 0))); then
      echo "baseline: $program: $sym has $mnemonic but may run before dispatch (defined by $owners objects, $plains baseline)" >&2
      bad=1
    fi
  done < <(beyond_baseline "$program")
  rm -f "$names"
  return $bad
}

if [[ $(uname -m) == x86_64 ]]; then
  cmake -S . -B "$base" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAVIN_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  cmake --build "$base"
  if check_instructions "$base" "$base/Kestravin"; then
    echo "baseline: instructions past x86-64 only in $(classify "$base" | awk '$1 == "isa" {n = split($2, p, "/"); printf "%s ", p[n]}')"
  else
    fail=1
  fi

  # The kernels this build has and which of them a CPU offers, from the
  # library itself.
  probe=$base/kernel_probe
  cat >"$base/kernel_probe.cpp" <<'EOF'
#include <cstdio>
#include "compare/dispatch/registry.h"
int main() {
  for (const auto& k : kestravin::kernel_variants()) std::printf("%s %d\n", k.name, k.supported() ? 1 : 0);
  std::printf("active %s\n", kestravin::best_kernel().name);
}
EOF
  g++ -std=c++17 -O1 -I src "$base/kernel_probe.cpp" "$base/libkestravin_compare.a" -pthread -o "$probe"
  variants=$("$probe" | awk '$1 != "active" {print $1}')

  # A workload with edges on both strands, its edge list from this machine.
  work=$base/baseline-work
  mkdir -p "$work"
  awk 'BEGIN {
    srand(7)
    for (k = 0; k < 180; k++) {
      if (k % 6 == 0) { a = ""; n = 20 + int(rand() * 100); for (p = 0; p < n; p++) a = a substr("ACGT", 1 + int(rand() * 4), 1) }
      s = ""
      for (p = 1; p <= length(a); p++) { r = rand(); if (r < 0.06) continue; s = s (r < 0.12 ? substr("ACGTN", 1 + int(rand() * 5), 1) : substr(a, p, 1)) }
      if (k % 4 == 3) { t = ""; for (p = length(s); p >= 1; p--) t = t substr("TGCAN", index("ACGTN", substr(s, p, 1)), 1); s = t }
      print s
    }
  }' >"$work/in.dat"
  "$base/Kestravin" "$work/in.dat" "$work/expect.dat" 30
  [[ -s $work/expect.dat ]] || { echo "baseline: the workload has no edges" >&2; exit 1; }

  if ! command -v qemu-x86_64 >/dev/null; then
    echo "baseline: qemu-x86_64 missing (Debian package qemu-user)" >&2
    exit 1
  fi
  # CPUs: baseline x86-64 (SSE2 only), SSE4.2 without AVX, AVX2 without AVX-512.
  for cpu in qemu64,-pni Nehalem Haswell-noTSX; do
    cpu_ok=1
    if ! qemu-x86_64 -cpu "$cpu" "$probe" >"$work/probe.txt" 2>"$work/err.txt"; then
      echo "baseline: on $cpu the kernel probe failed:" >&2
      grep -v "TCG doesn't support" "$work/err.txt" >&2 || true
      fail=1 cpu_ok=0
    fi
    offered=$(awk '$1 != "active" && $2 == 1 {printf "%s ", $1}' "$work/probe.txt")
    active=$(awk '$1 == "active" {print $2}' "$work/probe.txt")
    for forced in "" $variants; do
      rm -f "$work/out.dat"
      if [[ -n $forced && " $offered" != *" $forced "* ]]; then
        # A kernel this CPU lacks is refused before anything is opened.
        said=$(KESTRAVIN_KERNEL=$forced qemu-x86_64 -cpu "$cpu" "$base/Kestravin" "$work/in.dat" "$work/out.dat" 30 \
          2>"$work/err.txt") && status=0 || status=$?
        if [[ $status != 1 || $said != "KESTRAVIN_KERNEL=$forced: not supported by this CPU" || -e $work/out.dat ]]; then
          echo "baseline: on $cpu, KESTRAVIN_KERNEL='$forced' was not refused (status $status, said '$said')" >&2
          fail=1 cpu_ok=0
        fi
        continue
      fi
      if ! KESTRAVIN_KERNEL=$forced qemu-x86_64 -cpu "$cpu" "$base/Kestravin" "$work/in.dat" "$work/out.dat" 30 \
        2>"$work/err.txt" || ! cmp -s "$work/out.dat" "$work/expect.dat"; then
        echo "baseline: on $cpu with KESTRAVIN_KERNEL='$forced' the run failed or its edges differ:" >&2
        grep -v "TCG doesn't support" "$work/err.txt" >&2 || true
        fail=1 cpu_ok=0
      fi
    done
    echo "baseline: $cpu offers ${offered:-nothing}(runs ${active:-?} by default), each forced in turn: $( ((cpu_ok)) && echo "same edges, the others refused" || echo "FAILED")"
  done

  # bench/choice.sh on this CPU with AVX-512, then all AVX, hidden by CPUID
  # faulting: its tables printed (77: no faulting here, said why).
  KESTRAVIN=$base/Kestravin bash scripts/choice_masked.sh || { rc=$?; ((rc == 77)) || fail=1; }
fi

# Scalar only: nothing past baseline anywhere, and the whole suite.
cmake -S . -B "$scalar" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAVIN_VECTOR_KERNELS=OFF -DKESTRAVIN_TEST_TIMEOUT=900 \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$scalar"
if [[ $(uname -m) == x86_64 ]]; then
  if [[ -n $(beyond_baseline "$scalar/Kestravin") ]]; then
    echo "baseline: the scalar-only build holds instructions past x86-64:" >&2
    beyond_baseline "$scalar/Kestravin" | head -n 10 >&2
    fail=1
  fi
fi
ctest --test-dir "$scalar" --output-on-failure -j "$jobs" || fail=1
exit $fail
