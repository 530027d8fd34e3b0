#!/usr/bin/env bash
# Executed aarch64 instructions per cell of the NEON and generic kernels,
# counted under qemu-aarch64: a speed proxy for a project without an arm64
# host, until the kernels are timed on one (doc/performance.md).
#
# Debian 12's qemu-user has the plugin interface but ships no plugins (no
# libinsn.so), so the count comes from qemu's own log instead: with
# -d in_asm,exec,nochain every translated block is listed once with its
# instructions, and every execution of a block is logged by its address
# (nochain: also the blocks entered straight from another block). The sum
# over executions of the block's size is the number of instructions the
# program ran, exactly, as a block is left early only by a fault, which
# these programs do not take. The count of a run with REPS repetitions less
# that of the same run with none is the kernel's work alone, divided by the
# real cells (query length times each lane's own length) for the figure.
# "filled": the real cells against those the batches would sweep with no
# band and no abandon, every lane as long as its batch's longest.
#
# Needs the cross build (scripts/cross_aarch64.sh, default build-aarch64).
# Environment (optional): CROSS_BUILD=dir, REPS=n (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CROSS_BUILD:-build-aarch64}
reps=${REPS:-3}
tmp=$(mktemp -d "$PWD/$build/insn_proxy.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
aarch64-linux-gnu-g++ -O2 -std=c++17 -Isrc -Itests/support bench/kernel_cells.cpp \
  "$build/tests/support/libkestravin_testsupport.a" "$build/libkestravin_core.a" \
  -lzstd -lz -llzma -lbz2 -pthread -o "$tmp/kernel_cells"

# The log goes through a pipe: a run writes gigabytes of it.
count() { # variant workload reps
  mkfifo "$tmp/log"
  qemu-aarch64 -d in_asm,exec,nochain -D "$tmp/log" "$tmp/kernel_cells" "$@" >"$tmp/out" &
  awk '
    /^IN:/ { block = ""; next }
    /^Trace / { split($4, f, "/"); pc = f[2]; sub(/^0+/, "", pc); total += size[pc]; next }
    /^0x[0-9a-f]+:/ { pc = substr($1, 3, length($1) - 3); sub(/^0+/, "", pc)
                      if (block == "") block = pc; size[block]++; next }
    /^$/ { block = "" }
    END { printf "%.0f\n", total }' <"$tmp/log"
  wait $!
  rm -f "$tmp/log"
}

printf '%-13s %-8s %14s %12s %10s %6s\n' workload variant instructions cells per_cell filled
for workload in batch_short batch_cutoff batch_long pair_long pair_short; do
  for variant in neon generic; do
    with=$(count "$variant" "$workload" "$reps")
    read -r cells checksum swept <"$tmp/out"
    without=$(count "$variant" "$workload" 0)
    awk -v w="$workload" -v v="$variant" -v a="$with" -v b="$without" -v c="$cells" -v r="$reps" -v s="$checksum" \
      -v p="$swept" 'BEGIN { printf "%-13s %-8s %14.0f %12.0f %10.4f %6.3f   (checksum %s)\n", w, v, a - b, c * r,
                             (a - b) / (c * r), c / p, s }'
  done
done
