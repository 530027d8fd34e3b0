#!/usr/bin/env bash
# Runs the families-to-library recipe of doc/recipes.md: the genome
# recipe's blocks that find and cut out the TIRs ("<!-- genome: NAME -->",
# but the install block: the binary is put on PATH here), then the blocks
# marked "<!-- library: NAME -->", each exactly as the page shows it and in
# its order, on two synthetic genomes that share their families
# (scripts/gen_genome.awk, one families seed, two seeds for the copies), and
# checks:
#  - each family's alignment holds all its members;
#  - the README's block from a genome to the alignments is the page's
#    blocks, one after another;
#  - every consensus of library.fa is within 5% (edit distance over the
#    planted TIR's length) of a planted family's TIR, in either
#    orientation, and every planted family has one;
#  - every TIR of the second genome lies in a planted element and is
#    classified (new.hits) to a consensus of its own family, those that
#    tirvish found shorter than 80% of that consensus too (named);
#  - new.tirs.families.gff3 is the sorted GFF3 with tir_family=HIT on
#    exactly the TIR lines classified.
#
# Environment (optional): KESTRAVIN=path/to/Kestravin (default
# build/Kestravin, built if missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
t0=$SECONDS
bash scripts/setup.sh --tests >/dev/null

if [[ -n ${KESTRAVIN:-} ]]; then
  bin=$(realpath "$KESTRAVIN")
else
  [[ -f build/CMakeCache.txt ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build --target Kestravin >/dev/null
  bin=$root/build/Kestravin
fi

work=$(mktemp -d)
failed=1
trap 'if ((failed)); then echo "library recipe: work files kept in $work" >&2; else rm -rf "$work"; fi' EXIT
mkdir -p "$work/bin" "$work/run"
ln -s "$bin" "$work/bin/Kestravin"
page=$root/doc/recipes.md
problems=0
problem() { echo "library recipe: $*" >&2; problems=$((problems + 1)); }

block() { # TAG NAME: the sh block after <!-- TAG: NAME -->
  awk -v mark="<!-- $1: $2 -->" '
    $0 == mark {on = 1; next}
    on && !inside && /^```sh$/ {inside = 1; next}
    on && !inside {on = 0}
    inside && /^```$/ {exit}
    inside {print}' "$page"
}
names=$(sed -n 's/^<!-- library: \(.*\) -->$/\1/p' "$page" | tr '\n' ' ')
[[ $names == "members align consensus new classify gff3 " ]] ||
  { problem "$page marks the library blocks \"$names\", not members align consensus new classify gff3"; exit 1; }

# The README's block is these steps as the page has them, one after another.
readme=$(awk -v mark="<!-- library: readme -->" '
  $0 == mark {on = 1; next}
  on && !inside && /^```sh$/ {inside = 1; next}
  inside && /^```$/ {exit}
  inside {print}' "$root/README.md")
page_steps=$(for name in index tirvish extract; do block genome "$name"; done; block library members; block library align)
[[ $readme == "$page_steps" ]] ||
  problem "README.md's <!-- library: readme --> block is not the page's index, tirvish, extract, members and align blocks: $(diff <(echo "$readme") <(echo "$page_steps") | head -n 5 | tr '\n' ' ')"

cd "$work/run"
awk -v seed=5 -v families=7 -v genome=genome.fa -v truth=../planted.tsv -v consensus=../planted_tirs.tsv \
  -f "$root/scripts/gen_genome.awk"
awk -v seed=9 -v families=7 -v genome=new.fa -v truth=../new_planted.tsv -f "$root/scripts/gen_genome.awk"

run_block() { # TAG NAME
  local cmd s0
  cmd=$(block "$1" "$2")
  [[ -n $cmd ]] || { problem "no block \"$1: $2\" in $page"; exit 1; }
  s0=$(date +%s.%N)
  if ! PATH=$work/bin:$PATH bash -e -o pipefail -c "$cmd" >../"$2".out 2>../"$2".err; then
    problem "the block \"$1: $2\" failed:"
    sed 's/^/    /' <<<"$cmd" >&2
    tail -n 20 ../"$2".err >&2
    exit 1
  fi
  awk -v a="$s0" -v b="$(date +%s.%N)" -v n="$1: $2" 'BEGIN { printf "library recipe: %s: %.2f s\n", n, b - a }'
}
for name in index tirvish extract; do run_block genome "$name"; done
for name in $names; do run_block library "$name"; done

# The checks, on the files the blocks wrote.
verdict=$(/usr/bin/python3 - ../planted_tirs.tsv ../new_planted.tsv <<'EOF'
import sys

said = []
COMP = str.maketrans("ACGT", "TGCA")


def distance(a, b, least):
    """The edit distance of a to the prefix of b, at least `least` long,
    that it is nearest to."""
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, y in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (x != y))
    return min(row[least:])


def revcomp(s):
    return s[::-1].translate(COMP)


def fasta(path):
    out, name = {}, None
    for line in open(path):
        line = line.rstrip("\n")
        if line.startswith(">"):
            name = line[1:].split()[0]
            out[name] = ""
        else:
            out[name] += line
    return out


def off(seq, tir, element):
    """How far a consensus is from a planted family's TIR, over the TIR's
    length: tirvish extends a TIR inwards over bases of the element that
    happen to match the other TIR, the same in every copy, so the consensus
    is held to the element from its outer end on (either end, either
    orientation), at least the TIR's length of it."""
    ends = [element[:len(tir) + 60], revcomp(element)[:len(tir) + 60]]
    return min(distance(s, end, len(tir)) for s in (seq, revcomp(seq)) for end in ends) / len(tir)


# Each family's alignment holds every member of it, as tirs.members.fa has
# them.
members = {}
for line in open("tirs.members.fa"):
    if line.startswith(">"):
        k = line.split()[1].split("=")[1]
        members[k] = members.get(k, 0) + 1
for k, count in members.items():
    aligned = sum(line.startswith(">") for line in open("families/family%s.aln" % k))
    if aligned != count:
        said.append("families/family%s.aln aligns %d records, family %s has %d members" % (k, aligned, k, count))

planted = {}
for line in open(sys.argv[1]):
    fam, tir, element = line.rstrip("\n").split("\t")
    planted[fam] = (tir, element)
library = fasta("library.fa")
if not library:
    said.append("library.fa is empty")
family_of = {}
for name, seq in library.items():
    best = min((off(seq, tir, element), fam) for fam, (tir, element) in planted.items())
    family_of[name] = best[1]
    print("library recipe: %s is %s, %.1f%% from its planted TIR (%d bases, the TIR %d)"
          % (name, best[1], 100 * best[0], len(seq), len(planted[best[1]][0])), file=sys.stderr)
    if best[0] > 0.05:
        said.append("%s is %.1f%% from the nearest planted TIR (%s), more than 5%%" % (name, 100 * best[0], best[1]))
for fam in planted:
    if fam not in family_of.values():
        said.append("no consensus of library.fa is %s's" % fam)

# The second genome's TIRs: each in a planted element, classified to a
# consensus of its family.
elements = [line.rstrip("\n").split("\t") for line in open(sys.argv[2])]
hits = {}
for line in open("new.hits"):
    f = line.rstrip("\n").split("\t")
    if f[0] in hits:
        said.append("new.hits has two lines for %s" % f[0])
    hits[f[0]] = f[1]
tirs, n, classified, short = [], 0, 0, []
for line in open("new.tirs.sorted.gff3"):
    f = line.rstrip("\n").split("\t")
    if line.startswith("#") or len(f) < 9 or f[2] != "terminal_inverted_repeat":
        continue
    n += 1
    name = "terminal_inverted_repeat_%d" % n
    inside = [e for e in elements if e[2] == f[0] and int(f[3]) <= int(e[4]) and int(f[4]) >= int(e[3])]
    if len(inside) != 1:
        said.append("%s (%s:%s-%s) lies in %d planted elements" % (name, f[0], f[3], f[4], len(inside)))
        continue
    want = inside[0][1]
    length = int(f[4]) - int(f[3]) + 1
    consensus = [len(library[c]) for c in library if family_of[c] == want]
    if consensus and length < 0.8 * min(consensus):
        short.append("%s (%d bases, of %s)" % (name, length, want))
    if name not in hits:
        said.append("%s, of %s and %d bases, is not classified" % (name, want, length))
    elif family_of.get(hits[name]) != want:
        said.append("%s, of %s, is classified to %s, which is %s's" % (name, want, hits[name], family_of.get(hits[name])))
    else:
        classified += 1
if n != 2 * len(elements):
    said.append("tirvish found %d TIRs in the second genome, of %d planted elements" % (n, len(elements)))
for name in hits:
    if int(name.rsplit("_", 1)[1]) > n:
        said.append("new.hits names %s, which the GFF3 does not have" % name)
# The GFF3 written back: the sorted one, with tir_family=HIT on the TIRs
# classified and on nothing else.
before = open("new.tirs.sorted.gff3").read().splitlines()
after = open("new.tirs.families.gff3").read().splitlines()
if len(before) != len(after):
    said.append("new.tirs.families.gff3 has %d lines, the sorted GFF3 %d" % (len(after), len(before)))
n = 0
for b, a in zip(before, after):
    f = b.split("\t")
    if b.startswith("#") or len(f) < 9 or f[2] != "terminal_inverted_repeat":
        if a != b:
            said.append("new.tirs.families.gff3 changes a line that is no TIR: %s" % a)
        continue
    n += 1
    name = "terminal_inverted_repeat_%d" % n
    want = b + (";tir_family=" + hits[name] if name in hits else "")
    if a != want:
        said.append("new.tirs.families.gff3 has \"%s\", not \"%s\"" % (a, want))
print("library recipe: %d consensus sequences for %d planted families; %d of %d TIRs of the second genome classified "
      "to their family, none to another; of them found short of 80%% of their family's consensus: %s"
      % (len(library), len(planted), classified, n, ", ".join(short) or "none"), file=sys.stderr)
print("\n".join(said))
EOF
)
[[ -z $verdict ]] || problem "$verdict"

echo "library recipe: took $((SECONDS - t0)) s"
if ((problems)); then
  echo "library recipe: failed"
  exit 1
fi
failed=0
echo "library recipe: passed"
