# Sourced by the bench scripts (perf.sh, choice.sh, same_bytes.sh), so that
# one name always means one list: the workloads, made by the generator
# $gen into $WORK once, and the kernel variants a binary runs on this CPU.
# Sizes: FAMILY_LINES (2000), MANY_LINES (5000), HUGE_LINES (20000),
# REAL_LINES (10000), as the calling script sets them.

# bench_input NAME: writes $WORK/NAME.dat (for "list" also
# $WORK/library.dat) unless it is there.
bench_input() {
  local f=$WORK/$1.dat
  [ -s "$f" ] && return
  case $1 in
    family) "$gen" 1 "${FAMILY_LINES:-2000}" 30 150 "$f" ;;
    unrelated) "$gen" 2 2000 30 150 "$f" 100 ;;
    many) "$gen" 3 "${MANY_LINES:-5000}" 30 150 "$f" ;;
    wide) "$gen" 4 100 50 5000 "$f" ;;
    long) "$gen" 5 20 5000 20000 "$f" ;;
    copies)  # 20 distinct lines, 100 copies each, in a fixed shuffled order
      "$gen" 6 20 30 150 "$WORK/copies.src"
      for _ in $(seq 100); do cat "$WORK/copies.src"; done |
        awk 'BEGIN { srand(6) } { printf "%.9f\t%s\n", rand(), $0 }' | sort -k1,1 | cut -f2- >"$f" ;;
    oneline)  # 300 short lines and one of 1,048,575 bases in the middle
      "$gen" 7 300 30 150 "$WORK/oneline.src"
      "$gen" 8 1 1048575 1048575 "$WORK/oneline.big" 100
      { head -n 150 "$WORK/oneline.src"; cat "$WORK/oneline.big"; tail -n +151 "$WORK/oneline.src"; } >"$f" ;;
    huge) "$gen" 9 "${HUGE_LINES:-20000}" 30 150 "$f" ;;
    real) "$gen" 9 "${REAL_LINES:-10000}" 30 150 "$f" ;;
    two50k) "$gen" 11 2 50000 50000 "$f" 0 ;;
    list)  # 1,000 lines against a library of 4,000 of the same families
      "$gen" 12 5000 30 150 "$WORK/list.all"
      head -n 1000 "$WORK/list.all" >"$f"
      tail -n 4000 "$WORK/list.all" >"$WORK/library.dat" ;;
    *) echo "unknown input $1" >&2; exit 1 ;;
  esac
}

# bench_variants BINARY: the variants (scalar aside) that BINARY runs when
# KESTRAVIN_KERNEL forces them on this CPU, space-separated. Both streams
# of the probe go nowhere: a refusal is said on standard output when the
# edge list is a file, and would land among the names.
bench_variants() {
  local v found=
  printf 'ACGT\nACGT\n' >"$WORK/probe.dat"
  for v in avx512bw avx2 sse41 generic; do
    KESTRAVIN_KERNEL=$v "$1" -q "$WORK/probe.dat" "$WORK/probe.out" >/dev/null 2>&1 && found="$found $v"
  done
  echo "$found"
}
