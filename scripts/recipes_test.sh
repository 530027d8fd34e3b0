#!/usr/bin/env bash
# Runs the "Clustering the graph" recipes of doc/clusters.md with the real
# tools (mcl, igraph, NetworkX), each code block exactly as the page shows it, in a
# fresh directory, on two lists:
#   example   examples/tir_list.dat (its edges must be the shipped
#             examples/tir_list.edges60);
#   families  a list written by scripts/families.awk whose families are known
#             by construction, with two lone lines that have no edge.
# and checks what each tool read (nodes, edges, weights) and what it wrote:
# a partition of exactly the nodes of the edge list, and for the families
# list, the known families.
#
# Environment (optional): KESTRAVIN=path/to/Kestravin (default: build/, or
# a build-recipes/ of its own when build/ is not configured).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh --tests

if [[ -n ${KESTRAVIN:-} ]]; then
  bin=$(realpath "$KESTRAVIN")
else
  # Reuse the build of scripts/test.sh; configure no build/ here, whose
  # cache test.sh would then inherit.
  build=build
  [[ -f build/CMakeCache.txt ]] || build=build-recipes
  [[ -f $build/CMakeCache.txt ]] ||
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAVIN_TESTS=OFF >/dev/null
  cmake --build "$build" --target Kestravin >/dev/null
  bin=$root/$build/Kestravin
fi

work=$(mktemp -d)
trap 'if ((failed)); then echo "recipes: work files kept in $work" >&2; else rm -rf "$work"; fi' EXIT
# The recipes call Kestravin and python3 by name. python3 is Debian's, for
# which python3-igraph and python3-networkx are installed (another python3,
# such as a pyenv one, may come first on PATH).
mkdir "$work/bin"
ln -s "$bin" "$work/bin/Kestravin"
python=/usr/bin/python3
if ! "$python" -c 'import igraph, networkx' 2>/dev/null; then
  echo "recipes: $python cannot import igraph and networkx (Debian packages python3-igraph, python3-networkx)" >&2
  exit 1
fi
ln -s "$python" "$work/bin/python3"
export PATH=$work/bin:$PATH

page=$root/doc/clusters.md
passed=0 failed=0 bad=0
problem() { echo "recipes: $label: $*" >&2; bad=1; }

# The code block after "<!-- recipe: NAME -->" in the page.
recipe() {
  awk -v name="$1" '
    $0 == "<!-- recipe: " name " -->" {mark = 1; next}
    mark && !inside && /^```sh$/ {inside = 1; next}
    mark && !inside {mark = 0}
    inside && /^```$/ {exit}
    inside {print}' "$page"
}

run_recipe() {  # name directory
  local block
  block=$(recipe "$1")
  if [[ -z $block ]]; then
    problem "$page has no code block marked <!-- recipe: $1 -->"
    return 1
  fi
  if ! (cd "$2" && bash -e -o pipefail -c "$block" >stdout 2>stderr); then
    problem "the recipe failed:"
    sed 's/^/    /' <<<"$block" >&2
    tail -n 20 "$2/stderr" >&2
    return 1
  fi
}

# Canonical forms: a node set, one label a line, sorted; a clustering, each
# cluster's labels sorted on one line, the lines sorted.
nodes_of() { awk '{print $1; print $2}' "$1" | sort -n -u; }
clusters_of() { awk '{n = split($0, a, /[ \t]+/); s = ""; for (k = 1; k <= n; k++) if (a[k] != "") print NR, a[k]}' "$1" |
  sort -k1,1n -k2,2n | awk '$1 != row {if (NR > 1) print line; row = $1; line = $2; next} {line = line " " $2} END {if (NR) print line}' | sort; }
# Weighted edges i < j, "i j weight", sorted.
weighted_of() { awk '{i = $1 + 0; j = $2 + 0; if (i > j) {t = i; i = j; j = t}; print i, j, $3 + 0}' "$1" | sort; }

# A clustering must hold every node of the edge list once, and nothing else.
check_partition() {  # clusters-file edges-file tool
  local labels
  labels=$(tr -s ' \t' '\n\n' <"$1" | grep -v '^$' | sort -n)
  if [[ $labels != "$(nodes_of "$2")" ]]; then
    problem "$3 wrote clusters that are not a partition of the $(nodes_of "$2" | wc -l) nodes of the edge list:"
    diff <(nodes_of "$2") <(echo "$labels") | head -n 10 >&2
  fi
}
check_families() {  # clusters-file tool
  [[ -n $truth ]] || return 0
  if [[ $(clusters_of "$1") != "$truth" ]]; then
    problem "$2 found other families than the known ones:"
    diff <(echo "$truth") <(clusters_of "$1") >&2 || true
  fi
}
check_counts() {  # stdout-file edges-file tool
  local want
  want="$(nodes_of "$2" | wc -l) nodes, $(wc -l <"$2") edges"
  if [[ $(cat "$1") != "$want" ]]; then
    problem "$3 read \"$(cat "$1")\", the edge list has $want"
  fi
}

# What mcl read, from the graph it writes back (-write-graph): as many
# nodes as the edge list has, every edge both ways with the score as its
# weight, and each node's degree and weight sum as in the edge list. mcl
# numbers the nodes itself, so these are compared as multisets.
check_mcl_graph() {  # directory edges-file
  local dir=$1 edges=$2
  (cd "$dir" && mcl "$edges" --abc -o probe.mcl -write-graph graph.mcx >/dev/null 2>probe.err) ||
    { problem "mcl -write-graph failed: $(tail -n 5 "$dir/probe.err")"; return; }
  local n want
  n=$(sed -n 's/^dimensions \([0-9]*\)x[0-9]*$/\1/p' "$dir/graph.mcx")
  want=$(nodes_of "$edges" | wc -l)
  [[ $n == "$want" ]] || problem "mcl read ${n:-?} nodes, the edge list has $want"
  awk '/^begin$/ {on = 1; next} on && /^\)/ {exit}
    on {for (k = 1; k <= NF; k++) {
      if ($k == "$") continue
      if (index($k, ":")) {split($k, e, ":"); print row, e[1], e[2] + 0} else row = $k
    }}' "$dir/graph.mcx" >"$dir/read.txt"
  local got expect
  got=$(awk '{print $3}' "$dir/read.txt" | sort -n)
  expect=$(awk '{print $3 + 0; print $3 + 0}' "$edges" | sort -n)
  [[ $got == "$expect" ]] ||
    problem "mcl read $(wc -l <"$dir/read.txt") arcs with other weights than the $(wc -l <"$edges") edges (score column) taken both ways"
  got=$(awk '{d[$1]++; w[$1] += $3} END {for (v in d) print d[v], w[v]}' "$dir/read.txt" | sort)
  expect=$(awk '{d[$1]++; d[$2]++; w[$1] += $3; w[$2] += $3} END {for (v in d) print d[v], w[v]}' "$edges" | sort)
  [[ $got == "$expect" ]] || problem "mcl read other node degrees or weight sums than the edge list has"
}

# What igraph or NetworkX read with the recipe's own call (the page's line
# that reads edges.ncol, run on another file), as "i j weight"; and that the
# full four-column file is refused, as the page says.
python_read() {  # tool file
  local call
  case $1 in
    igraph) call=$(recipe igraph | grep -o 'ig\.Graph\.Read_Ncol(.*)') ;;
    *) call=$(recipe networkx | grep -o 'nx\.read_weighted_edgelist(.*)') ;;
  esac
  [[ $call == *'"edges.ncol"'* ]] || { echo "no call that reads \"edges.ncol\" in the $1 recipe" >&2; return 1; }
  python3 - "$1" "$2" "$call" <<'PYTHON'
import sys
tool, path, call = sys.argv[1], sys.argv[2], sys.argv[3].replace('"edges.ncol"', "path")
if tool == "igraph":
    import igraph as ig
    g = eval(call)
    names = g.vs["name"]
    for e in g.es:
        print(names[e.source], names[e.target], e["weight"])
else:
    import networkx as nx
    G = eval(call)
    for i, j, w in G.edges(data="weight"):
        print(i, j, w)
PYTHON
}
check_python_read() {  # tool directory edges-file
  local tool=$1 dir=$2 edges=$3 got
  if ! got=$(python_read "$tool" "$dir/edges.ncol" 2>"$dir/probe.err"); then
    problem "$tool could not read edges.ncol: $(tail -n 3 "$dir/probe.err")"
    return
  fi
  if [[ $(weighted_of /dev/stdin <<<"$got") != "$(weighted_of "$edges")" ]]; then
    problem "$tool read other weighted edges than the edge list has:"
    diff <(weighted_of "$edges") <(weighted_of /dev/stdin <<<"$got") | head -n 10 >&2
  fi
  if python_read "$tool" "$edges" >/dev/null 2>&1; then
    problem "$tool reads the four-column edge list, which the page says it refuses"
  fi
  # Names of --labels may hold a "#" (FASTA headers do): the recipe's call
  # must read them whole, every edge kept.
  local named=$dir/named.ncol
  printf 'te#1\tte#2\t30\nte#2\t#3\t20\nx\ty#\t10\n' >"$named"
  got=$(python_read "$tool" "$named" 2>"$dir/probe.err" | sort) || got="(an error: $(tail -n 1 "$dir/probe.err"))"
  want=$(printf '#3 te#2 20.0\nte#1 te#2 30.0\nx y# 10.0\n' | sort)
  if [[ $(awk '{if ($1 > $2) {t = $1; $1 = $2; $2 = t}; print $1, $2, $3 + 0}' <<<"$got" | sort) != \
    "$(awk '{if ($1 > $2) {t = $1; $1 = $2; $2 = t}; print $1, $2, $3 + 0}' <<<"$want" | sort)" ]]; then
    problem "$tool's call in the recipe does not read names with a \"#\" whole: got $(tr '\n' ';' <<<"$got"), want $(tr '\n' ';' <<<"$want")"
  fi
}

for list in example families; do
  dir=$work/$list
  mkdir "$dir"
  truth=""
  if [[ $list == example ]]; then
    cp examples/tir_list.dat "$dir/tirs.dat"
  else
    awk -f scripts/families.awk -v list="$dir/tirs.dat" -v truth="$dir/truth.tsv"
    # The known families, without the lone lines (they have no edge).
    truth=$(awk '$2 !~ /^single-/ {print $2, $1}' "$dir/truth.tsv" | sort -k1,1 -k2,2n |
      awk '$1 != f {if (NR > 1) print line; f = $1; line = $2; next} {line = line " " $2} END {print line}' | sort)
  fi

  label="$list edges" bad=0
  run_recipe edges "$dir" || true
  edges=$dir/edges.dat
  if [[ ! -s $edges ]]; then
    problem "no edge list; the other recipes cannot run"
    failed=$((failed + 1))
    continue
  fi
  if [[ $list == example ]]; then
    cmp -s "$edges" examples/tir_list.edges60 || problem "the edges differ from examples/tir_list.edges60"
  else
    # The list is what it should be: every pair within a family an edge,
    # none across families, the lone lines without any.
    want=$(awk 'NR == FNR {f[$1] = $2; next} FNR == 1 {for (i in f) for (j in f) if (i + 0 < j + 0 && f[i] == f[j] && f[i] !~ /^single-/) print i, j}' \
      "$dir/truth.tsv" "$edges" | sort)
    [[ $(awk '{print $1, $2}' "$edges" | sort) == "$want" ]] ||
      problem "at cut-off 60 the families list does not have exactly the pairs within each family as edges"
  fi
  ((bad)) && failed=$((failed + 1)) || passed=$((passed + 1))
  echo "recipes: $list edges: $(wc -l <"$dir/tirs.dat") lines, $(nodes_of "$edges" | wc -l) with an edge, $(wc -l <"$edges") edges ($(awk '$4 == "SameStrand"' "$edges" | wc -l) SameStrand)$( ((bad)) && echo " FAILED" || true)"

  for name in mcl igraph networkx sif parts; do
    label="$list $name" bad=0
    d=$dir/$name
    mkdir "$d"
    cp "$dir/tirs.dat" "$d/"
    [[ $name == parts ]] || cp "$edges" "$d/"
    if run_recipe "$name" "$d"; then
      case $name in
        mcl)
          check_partition "$d/families.mcl" "$edges" mcl
          check_families "$d/families.mcl" mcl
          check_mcl_graph "$d" "$edges"
          note="$(wc -l <"$d/families.mcl") families"
          ;;
        igraph | networkx)
          check_counts "$d/stdout" "$edges" "$name"
          check_partition "$d/families.$name" "$edges" "$name"
          check_families "$d/families.$name" "$name"
          check_python_read "$name" "$d" "$edges"
          note="read \"$(cat "$d/stdout")\", $(wc -l <"$d/families.$name") families"
          ;;
        sif)
          [[ $(wc -l <"$d/edges.sif") == "$(wc -l <"$edges")" ]] ||
            problem "edges.sif has $(wc -l <"$d/edges.sif") lines, the edge list $(wc -l <"$edges")"
          odd=$(awk -F'\t' 'NF != 3 || ($2 != "SameStrand" && $2 != "DiffStrand")' "$d/edges.sif")
          [[ -z $odd ]] || problem "edges.sif has lines that are not node<TAB>SameStrand|DiffStrand<TAB>node: $(head -n 3 <<<"$odd")"
          cmp -s <(awk -v OFS='\t' '{print $1, $3, $2}' "$d/edges.sif") <(cut -f1,2,4 "$edges") ||
            problem "edges.sif is not the edge list's i, strand, j"
          if [[ -n $truth ]]; then
            for rel in SameStrand DiffStrand; do
              grep -q "	$rel	" "$d/edges.sif" || problem "edges.sif has no $rel edge"
            done
          fi
          # A real SIF reader: mcl --sif must see the same nodes (and on the
          # families list, whose families are complete, the same families).
          if (cd "$d" && mcl edges.sif --sif -o sif.mcl >/dev/null 2>sif.err); then
            check_partition "$d/sif.mcl" "$edges" "mcl --sif"
            check_families "$d/sif.mcl" "mcl --sif"
          else
            problem "mcl --sif could not read edges.sif: $(tail -n 3 "$d/sif.err")"
          fi
          note="$(wc -l <"$d/edges.sif") lines, relations $(cut -f2 "$d/edges.sif" | sort -u | paste -sd ' ')"
          ;;
        parts)
          cmp -s "$d/edges.dat" "$edges" || problem "parts 1..3 concatenated differ from the run in one process"
          check_partition "$d/families.mcl" "$edges" "mcl on the parts"
          [[ $(clusters_of "$d/families.mcl") == "$(clusters_of "$dir/mcl/families.mcl")" ]] ||
            problem "mcl found other families in the concatenated parts than in the one-process edge list"
          check_families "$d/families.mcl" "mcl on the parts"
          note="$(for k in 1 2 3; do wc -l <"$d/part.$k"; done | tr '\n' '+' | sed 's/+$//') edges, $(wc -l <"$d/families.mcl") families"
          ;;
      esac
    else
      note=""
    fi
    ((bad)) && failed=$((failed + 1)) || passed=$((passed + 1))
    if ((bad)); then
      note="$note FAILED"
    elif [[ -n $truth ]]; then
      note="$note; the known families"
    fi
    echo "recipes: $list $name: $note"
  done
done
echo "recipes: $passed passed, $failed failed"
((failed == 0))
