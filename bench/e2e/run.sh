#!/usr/bin/env bash
# End-to-end benchmark: Kestravin against a parasail-based peer and a plain
# full-grid reference, on a seeded family workload, then on one pair of long
# lines. All programs must produce byte-identical edge lists before anything
# is timed; timings are interleaved round by round so that a noisy, shared
# machine slows all of them alike, and only medians and ratios are reported.
#
# Environment (all optional):
#   KESTRAVIN=path   binary to test; default: build it with CMake into build/
#   CUTOFF=60        MinScoreCutOff for both cases (bench/e2e/README.md says why 60)
#   LINES=2000       lines in the family workload; MIN_LEN=30 MAX_LEN=150
#   SEED=1           workload seed
#   REPEATS=5        timed rounds per case
#   SKIP_FULLGRID=1  leave the (slow) full-grid reference out of the timing
#   LONG_LEN=50000   length of the two long lines; 0 skips the long case
#   WORK=dir         scratch directory; default bench/e2e/work
#   BUILD=dir        the CMake build of Kestravin and the peers; default build/
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
CUTOFF=${CUTOFF:-60}
LINES=${LINES:-2000}
MIN_LEN=${MIN_LEN:-30}
MAX_LEN=${MAX_LEN:-150}
SEED=${SEED:-1}
REPEATS=${REPEATS:-5}
SKIP_FULLGRID=${SKIP_FULLGRID:-0}
LONG_LEN=${LONG_LEN:-50000}
WORK=${WORK:-$HERE/work}

die() { echo "run.sh: $*" >&2; exit 1; }

# --- tools -------------------------------------------------------------------
# As root, installs what is missing; otherwise says what is.
bash "$ROOT/scripts/setup.sh" --for build peers

# Kestravin (unless KESTRAVIN names it) and the peers, built by CMake into
# BUILD; an existing build keeps its generator.
BUILD=${BUILD:-$ROOT/build}
generator=()
[ -f "$BUILD/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$ROOT" -B "$BUILD" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ -z "${KESTRAVIN:-}" ]; then
    echo "== building Kestravin in $BUILD"
    cmake --build "$BUILD" -j"$(nproc)" >/dev/null
    KESTRAVIN=$BUILD/Kestravin
fi
echo "== building the peers in $BUILD"
cmake --build "$BUILD" -j"$(nproc)" --target gen_workload fullgrid_ref parasail_peer >/dev/null
[ -x "$KESTRAVIN" ] || die "no executable at $KESTRAVIN"
KESTRAVIN=$(cd "$(dirname "$KESTRAVIN")" && pwd)/$(basename "$KESTRAVIN")
peers=$BUILD/bench/e2e
mkdir -p "$WORK"

# --- helpers -----------------------------------------------------------------
median() { sort -g | awk '{v[NR] = $1} END {
    if (NR == 0) exit 1
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# run NAME BIN INPUT: writes $WORK/out.NAME, prints wall seconds.
run() {
    local name=$1 bin=$2 input=$3 t0 t1
    t0=$(date +%s.%N)
    "$bin" "$input" "$WORK/out.$name" "$CUTOFF" >>"$WORK/log.$name" 2>&1 ||
        die "$name exited with status $? (see $WORK/log.$name)"
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

same_output() {
    local ref=$1 name
    shift
    for name in "$@"; do
        if ! cmp -s "$WORK/out.$ref" "$WORK/out.$name"; then
            echo "MISMATCH: $name differs from $ref (first differing lines below)" >&2
            diff "$WORK/out.$ref" "$WORK/out.$name" | head -n 20 >&2 || true
            exit 1
        fi
    done
}

# bench CASE INPUT NAME=BIN...: one checked run each, then REPEATS rounds.
# The starting program rotates each round so none always runs first (cold
# caches, turbo headroom) or last.
bench() {
    local case=$1 input=$2 i r k name
    shift 2
    local names=() bins=()
    for i in "$@"; do names+=("${i%%=*}"); bins+=("${i#*=}"); done
    local n=${#names[@]}

    for ((k = 0; k < n; k++)); do
        rm -f "$WORK/times.$case.${names[k]}"
        run "${names[k]}" "${bins[k]}" "$input" >/dev/null
    done
    same_output "${names[0]}" "${names[@]:1}"
    echo "identical output from: ${names[*]} ($(wc -l <"$WORK/out.${names[0]}") edges," \
         "$(grep -c 'DiffStrand$' "$WORK/out.${names[0]}" || true) DiffStrand)"

    for ((r = 0; r < REPEATS; r++)); do
        for ((i = 0; i < n; i++)); do
            k=$(((i + r) % n))
            run "${names[k]}" "${bins[k]}" "$input" >>"$WORK/times.$case.${names[k]}"
        done
        same_output "${names[0]}" "${names[@]:1}"
    done

    local base med
    base=$(median <"$WORK/times.$case.${names[0]}")
    printf '%-14s %10s  %s\n' program "median s" "all rounds (s)"
    for ((k = 0; k < n; k++)); do
        med=$(median <"$WORK/times.$case.${names[k]}")
        printf '%-14s %10s  %s\n' "${names[k]}" "$med" "$(tr '\n' ' ' <"$WORK/times.$case.${names[k]}")"
    done
    for ((k = 1; k < n; k++)); do
        med=$(median <"$WORK/times.$case.${names[k]}")
        echo "ratio ${names[k]}/${names[0]}: $(ratio "$med" "$base")"
    done
}

# --- run ---------------------------------------------------------------------
rm -f "$WORK"/log.*
echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
     "avx2: $(grep -qw avx2 /proc/cpuinfo && echo yes || echo no)"
echo "== Kestravin: $KESTRAVIN"

echo "== family workload: $LINES lines, $MIN_LEN-$MAX_LEN bp, seed $SEED, cut-off $CUTOFF, $REPEATS rounds"
"$peers/gen_workload" "$SEED" "$LINES" "$MIN_LEN" "$MAX_LEN" "$WORK/families.dat"
progs=(kestravin="$KESTRAVIN" parasail="$peers/parasail_peer")
[ "$SKIP_FULLGRID" = 1 ] || progs+=(fullgrid="$peers/fullgrid_ref")
bench families "$WORK/families.dat" "${progs[@]}"

if [ "$LONG_LEN" -gt 0 ]; then
    echo "== long case: two related ${LONG_LEN} bp lines, cut-off $CUTOFF, $REPEATS rounds"
    "$peers/gen_workload" "$SEED" 2 "$LONG_LEN" "$LONG_LEN" "$WORK/long.dat" 0
    bench long "$WORK/long.dat" kestravin="$KESTRAVIN" parasail="$peers/parasail_peer"
fi
