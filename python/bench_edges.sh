#!/usr/bin/env bash
# Edges into Python two ways, timed side by side, whole processes each:
#   module  python3 -c 'kestravin.edges(LIST, CUTOFF)'
#   text    Kestravin LIST EDGES CUTOFF, then python3 -c 'pandas.read_csv(EDGES)'
# on bench/e2e's family list (gen_workload SEED LINES 30 150). Prints, for
# each round and as medians, the wall seconds (the text's two steps added)
# and the peak resident memory in MB (the text's larger step: they run one
# after the other), and the text's size.
#
#   python/bench_edges.sh BUILD [LINES [CUTOFF [THREADS [ROUNDS]]]]
# BUILD is a CMake build with KESTRAVIN_PYTHON=ON and the Kestravin and
# gen_workload targets (scripts/python_test.sh's build-python/ has the first two).
set -euo pipefail
(($# >= 1)) || { echo "usage: $0 BUILD [LINES [CUTOFF [THREADS [ROUNDS]]]]" >&2; exit 2; }
build=$(realpath "$1") lines=${2:-2000} cutoff=${3:-5} threads=${4:-1} rounds=${5:-5}
python=/usr/bin/python3
cmake --build "$build" --target Kestravin _kestravin gen_workload >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/e2e/gen_workload" 1 "$lines" 30 150 "$work/list.txt"
export PYTHONPATH=$build/python
measure() { # label command...: appends "label seconds kilobytes"
  /usr/bin/time -f "%e %M" -o "$work/t" "${@:2}" >/dev/null
  echo "$1 $(cat "$work/t")" >>"$work/rows"
}
for ((r = 1; r <= rounds; r++)); do
  # Alternate which comes first, so that neither always meets a warm cache.
  for way in $( ((r % 2)) && echo "module text" || echo "text module"); do
    if [[ $way == module ]]; then
      measure module "$python" -c "import kestravin; e = kestravin.edges('$work/list.txt', $cutoff, threads=$threads); print(len(e))"
    else
      measure cli "$build/Kestravin" -t "$threads" "$work/list.txt" "$work/edges.txt" "$cutoff"
      measure pandas "$python" -c "import pandas; d = pandas.read_csv('$work/edges.txt', sep='\t', header=None, names=['i', 'j', 'score', 'strand']); print(len(d))"
    fi
  done
done
echo "list: $lines lines, cut-off $cutoff, $threads thread(s); edge list $(wc -l <"$work/edges.txt") lines, $(stat -c %s "$work/edges.txt") bytes"
"$python" - "$work/rows" <<'EOF'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
by = {}
for label, s, kb in rows:
    by.setdefault(label, []).append((float(s), int(kb) / 1024))
module = by["module"]
text = [(c[0] + p[0], max(c[1], p[1])) for c, p in zip(by["cli"], by["pandas"])]
print("round  module s  MB    text s (cli + read_csv)  MB (cli, read_csv)")
for k, (m, t) in enumerate(zip(module, text)):
    print("%5d  %7.2f  %5.0f  %6.2f (%.2f + %.2f)      %5.0f (%.0f, %.0f)" % (
        k + 1, m[0], m[1], t[0], by["cli"][k][0], by["pandas"][k][0], t[1], by["cli"][k][1], by["pandas"][k][1]))
med = lambda xs: statistics.median(xs)
ms, mm = med([m[0] for m in module]), med([m[1] for m in module])
ts, tm = med([t[0] for t in text]), med([t[1] for t in text])
print("median: module %.2f s, %.0f MB; text %.2f s, %.0f MB; module/text: time %.2f, memory %.2f" % (
    ms, mm, ts, tm, ms / ts, mm / tm))
EOF
