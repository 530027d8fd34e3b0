"""Families laid out for a TE library: --representatives and --family-fasta
of the command line, and representatives() / oriented() of the module,
against a plain reference written from their definitions (Prim's tree from
the representative, where the program uses Kruskal's), and against each
other byte for byte; then the members written are scored again by the
command line, to see that each aligns to the members it has edges with on
the + strand, with the edge's score."""

import json
import random
import subprocess
import warnings

import numpy
import pytest

import kestravin
from conftest import mutated, revcomp

COMPLEMENT = {}
for a, b in ("AT", "CG", "RY", "KM", "BV", "DH"):
    for x, y in ((a, b), (a.lower(), b.lower())):
        COMPLEMENT[x], COMPLEMENT[y] = y, x


def byte_revcomp(seq):
    """The reverse complement of bytes as read: bases and the IUPAC pairs
    swap, every other byte stays."""
    return "".join(COMPLEMENT.get(c, c) for c in reversed(seq))


def reference(n, lengths, edges):
    """(family, representative, members, flipped, conflicts) by the
    definitions, edges as (i, j, score, diff)."""
    parent = list(range(n))

    def find(x):
        while parent[x] != x:
            x = parent[x]
        return x

    for i, j, _, _ in edges:
        a, b = find(i), find(j)
        if a != b:
            parent[max(a, b)] = min(a, b)
    root = [find(k) for k in range(n)]
    size = {}
    for r in root:
        size[r] = size.get(r, 0) + 1
    number = {r: f for f, r in enumerate(sorted(size, key=lambda r: (-size[r], r)))}
    family = [number[r] for r in root]
    total = [0] * n
    for i, j, s, _ in edges:
        total[i] += s
        total[j] += s
    count = len(size)
    rep = [None] * count
    for k in range(n):
        f = family[k]
        if rep[f] is None or (total[k], lengths[k], -k) > (total[rep[f]], lengths[rep[f]], -rep[f]):
            rep[f] = k
    # Prim from each representative: the best edge leaving the tree, by
    # score, then the lower i, then the lower j.
    incident = [[] for _ in range(n)]
    for e in edges:
        incident[e[0]].append(e)
        incident[e[1]].append(e)
    flipped = [None] * n
    for r in rep:
        flipped[r] = 0
        frontier = list(incident[r])
        while True:
            leaving = [e for e in frontier if (flipped[e[0]] is None) != (flipped[e[1]] is None)]
            if not leaving:
                break
            i, j, s, d = min(leaving, key=lambda e: (-e[2], e[0], e[1]))
            new, old = (j, i) if flipped[j] is None else (i, j)
            flipped[new] = flipped[old] ^ d
            frontier += incident[new]
    disagrees = set()
    for i, j, _, d in edges:
        if flipped[i] ^ flipped[j] != d:
            disagrees |= {i, j}
    conflicts = [0] * count
    for k in disagrees:
        conflicts[family[k]] += 1
    members = []
    for f in range(count):
        members += [rep[f]] + [k for k in range(n) if family[k] == f and k != rep[f]]
    return family, rep, members, flipped, conflicts


def expected_files(names, seqs, edges, min_size):
    n = len(seqs)
    family, rep, members, flipped, conflicts = reference(n, [len(s.encode()) for s in seqs], edges)
    size = [family.count(f) for f in range(len(rep))]
    kept = [f for f in range(len(rep)) if size[f] >= min_size]
    name = (lambda k: names[k]) if names else str
    reps = "".join(">%s family=%d size=%d\n%s\n" % (name(rep[f]), f, size[f], seqs[rep[f]]) for f in kept)
    fasta = "".join(">%s family=%d strand=%s\n%s\n" % (name(k), family[k], "-+"[not flipped[k]],
                                                       byte_revcomp(seqs[k]) if flipped[k] else seqs[k])
                    for k in members if size[family[k]] >= min_size)
    return reps.encode(), fasta.encode(), {str(f): conflicts[f] for f in kept if conflicts[f]}, flipped


def parse_edges(text):
    out = []
    for line in text.decode().splitlines():
        i, j, s, strand = line.split("\t")[:4]
        out.append((int(i), int(j), int(s), int(strand == "DiffStrand")))
    return out


def planted(seed):
    """Families of mutated copies on either strand, singletons among them,
    with lower case, IUPAC codes and other bytes kept as read."""
    rng = random.Random(seed)
    seqs = []
    for _ in range(6):
        root = "".join(rng.choice("ACGT") for _ in range(rng.randint(40, 90)))
        for _ in range(rng.randint(1, 6)):
            s = mutated(rng, root, 0.05)
            seqs.append(revcomp(s) if rng.random() < 0.5 else s)
    for _ in range(4):
        seqs.append("".join(rng.choice("ACGT") for _ in range(rng.randint(30, 60))))
    rng.shuffle(seqs)
    seqs[0] = seqs[0].lower()
    seqs[1] = seqs[1][:5] + "RYKMBVDHSWNU" + seqs[1][5:]
    seqs[2] = seqs[2][:3] + "acgRy" + seqs[2][3:]
    seqs[3] = seqs[3][:8] + "x *" + seqs[3][8:]
    return seqs


def short_random(seed):
    """Short random lines at a low cut-off: edges of both strands at
    random, with odd DiffStrand cycles among them."""
    rng = random.Random(seed)
    return ["".join(rng.choice("ACGT") for _ in range(rng.randint(8, 14))) for _ in range(40)]


CASES = [
    # name, sequences, FASTA, cut-off, options, --min-family-size
    ("planted", planted(1), True, 40, [], 1),
    ("planted, min size 3", planted(2), True, 40, [], 3),
    ("planted, one a line", planted(3), False, 40, [], 2),
    ("planted, filtered", planted(4), True, 20, ["--identity", "--min-identity", "0.8", "--min-coverage", "0.8"], 1),
    ("short random", short_random(5), False, 10, [], 1),
    ("short random, FASTA", short_random(6), True, 9, [], 4),
    ("no edges", ["ACGT", "TTTT", ""], True, 100, [], 1),
]


def write(path, seqs, fasta):
    with open(path, "w") as f:
        for k, s in enumerate(seqs):
            f.write(">t%d desc\n%s\n" % (k, s) if fasta else s + "\n")
    return str(path)


def run_layout(cli, tmp_path, seqs, fasta, cutoff, options, min_size):
    listed = write(tmp_path / "list", seqs, fasta)
    size = ["--min-family-size", str(min_size)] if min_size > 1 else []
    args = [cli, "-q", "-t", "3", "--representatives", str(tmp_path / "reps.fa"), "--family-fasta",
            str(tmp_path / "members.fa"), "--stats", str(tmp_path / "s.json")] + size + options
    done = subprocess.run(args + [listed, str(tmp_path / "edges"), str(cutoff)], capture_output=True)
    assert done.returncode == 0, done.stdout + done.stderr
    return listed, {p: (tmp_path / p).read_bytes() for p in ("reps.fa", "members.fa", "edges")}, \
        json.loads((tmp_path / "s.json").read_text())


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_files_equal_the_reference_and_the_module(cli, tmp_path, case):
    _, seqs, fasta, cutoff, options, min_size = case
    listed, got, stats = run_layout(cli, tmp_path, seqs, fasta, cutoff, options, min_size)
    edges = parse_edges(got["edges"])
    names = ["t%d" % k for k in range(len(seqs))] if fasta else None
    reps, members, conflicts, _ = expected_files(names, seqs, edges, min_size)
    assert got["reps.fa"] == reps
    assert got["members.fa"] == members
    assert stats["family_strand_conflicts"] == conflicts
    assert stats["min_family_size"] == min_size
    assert stats["families"] == reps.count(b">")
    assert stats["family_members"] == members.count(b">")
    # The family table alone with --min-family-size: the same summary, no
    # strands to count.
    done = subprocess.run([cli, "-q", "--families", str(tmp_path / "f.tsv"), "--min-family-size", str(min_size),
                           "--stats", str(tmp_path / "f.json")] + options + [listed, str(tmp_path / "f.edges"),
                                                                             str(cutoff)], capture_output=True)
    assert done.returncode == 0, done.stdout + done.stderr
    alone = json.loads((tmp_path / "f.json").read_text())
    assert (alone["min_family_size"], alone["families"], alone["family_members"]) == \
        (min_size, stats["families"], stats["family_members"])
    assert "family_strand_conflicts" not in alone
    assert (tmp_path / "f.edges").read_bytes() == got["edges"]
    # The list read back as read is the sequences written.
    # The module, from the same edges and the sequences as given, writes
    # the same bytes.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the bytes that are not bases, noted
        read_names, as_read = kestravin.read(listed, as_read=True)
        e = kestravin.edges(listed, cutoff, **({"identity": True, "min_identity": 0.8, "min_coverage": 0.8}
                                               if options else {}))
    assert as_read == seqs
    assert read_names == names
    name = (lambda k: names[k]) if names else str
    table, strings = kestravin.representatives(e, seqs, min_family_size=min_size)
    assert "".join(">%s family=%d size=%d\n%s\n" % (name(r["node"]), r["family"], r["size"], s)
                   for r, s in zip(table, strings)).encode() == got["reps.fa"]
    table, strings = kestravin.oriented(e, seqs, min_family_size=min_size)
    assert "".join(">%s family=%d strand=%s\n%s\n" % (name(r["node"]), r["family"], r["strand"].decode(), s)
                   for r, s in zip(table, strings)).encode() == got["members.fa"]
    assert table.dtype == kestravin.MEMBER_DTYPE
    # bytes in, bytes out.
    _, as_bytes = kestravin.oriented(e, [s.encode() for s in seqs], min_family_size=min_size)
    assert [s.encode() for s in strings] == as_bytes


def test_some_cases_hold_what_they_are_for(cli, tmp_path):
    """The cases above are worth their names: odd DiffStrand cycles, members
    turned, singletons and families left out all occur."""
    seen = set()
    for k, (_, seqs, fasta, cutoff, options, min_size) in enumerate(CASES):
        d = tmp_path / str(k)
        d.mkdir()
        _, got, stats = run_layout(cli, d, seqs, fasta, cutoff, options, min_size)
        if stats["family_strand_conflicts"]:
            seen.add("conflicts")
        if b"strand=-" in got["members.fa"]:
            seen.add("turned")
        if b"size=1\n" in got["reps.fa"]:
            seen.add("singletons")
        if stats["family_members"] < len(seqs):
            seen.add("left out")
    assert seen == {"conflicts", "turned", "singletons", "left out"}


def test_the_layout_of_any_edges_is_the_reference(tmp_path):
    """Edges made up (no sequence scores them), many of one score, with odd
    DiffStrand cycles: the module's layout against the reference."""
    rng = random.Random(11)
    for trial in range(60):
        n = rng.randint(1, 30)
        seqs = ["A" * rng.randint(0, 3) for _ in range(n)]
        pairs = [(i, j) for i in range(n) for j in range(i + 1, n) if rng.random() < 0.15]
        edges = [(i, j, rng.choice([3, 5, 5, 8, -2]), int(rng.random() < 0.5)) for i, j in pairs]
        e = numpy.array([(i, j, s, b"-" if d else b"+") for i, j, s, d in edges], dtype=kestravin.EDGE_DTYPE)
        reps, members, _, _ = expected_files(None, seqs, edges, 1)
        table, strings = kestravin.representatives(e, seqs)
        assert "".join(">%d family=%d size=%d\n%s\n" % (r["node"], r["family"], r["size"], s)
                       for r, s in zip(table, strings)).encode() == reps, trial
        table, strings = kestravin.oriented(e, seqs)
        assert "".join(">%d family=%d strand=%s\n%s\n" % (r["node"], r["family"], r["strand"].decode(), s)
                       for r, s in zip(table, strings)).encode() == members, trial


def test_a_triangle_of_diffstrand_edges_is_decided_by_its_tree():
    """0-1 and 1-2 DiffStrand at 9 and 8 make the tree, which turns 0 and 2
    against 1; 0-2 DiffStrand at 7 would have them on opposite strands, and
    is outvoted."""
    e = numpy.array([(0, 1, 9, b"-"), (0, 2, 7, b"-"), (1, 2, 8, b"-")], dtype=kestravin.EDGE_DTYPE)
    table, strings = kestravin.oriented(e, ["AACG", "CGTT", "AACC"])
    # Sums: 16, 17, 15: node 1 represents the family.
    assert table.tolist() == [(0, 1, b"+"), (0, 0, b"-"), (0, 2, b"-")]
    assert strings == ["CGTT", "CGTT", "GGTT"]


def test_every_member_aligns_on_the_plus_strand_with_its_edges_score(cli, tmp_path):
    """The members written, scored again at the same cut-off: every edge of
    the run whose two ends' strands agree with it is a SameStrand edge of
    the members' file with its score."""
    checked = 0
    for k, (_, seqs, fasta, cutoff, options, min_size) in enumerate(CASES):
        d = tmp_path / str(k)
        d.mkdir()
        _, got, _ = run_layout(cli, d, seqs, fasta, cutoff, options, 1)
        edges = parse_edges(got["edges"])
        _, _, _, flipped = expected_files(None, seqs, edges, 1)
        order = [int(line.split()[0][1:].lstrip("t")) for line in got["members.fa"].decode().splitlines()
                 if line.startswith(">")]
        place = {node: at for at, node in enumerate(order)}
        again = d / "again"
        done = subprocess.run([cli, "-q", str(d / "members.fa"), str(again), str(cutoff)], capture_output=True)
        assert done.returncode == 0, done.stdout + done.stderr
        rescored = {}
        for i, j, s, diff in parse_edges(again.read_bytes()):
            rescored[(order[i], order[j])] = rescored[(order[j], order[i])] = (s, diff)
        for i, j, s, diff in edges:
            if flipped[i] ^ flipped[j] != diff:
                continue
            assert rescored.get((i, j)) == (s, 0), (k, i, j, s, diff)
            checked += 1
        assert len(place) == len(seqs)
    assert checked > 50
