"""node<TAB>family for every line of a run split into parts, numbered as
Kestravin --families numbers them: the connected components of the joined
edge list, by decreasing size, ties by their smallest member.

    python3 families.py SUMMARY EDGES > families.tsv

SUMMARY is the --stats file of any one part: its "lines" is the number of
nodes, which the edge list cannot tell (a line without an edge is not in
it). EDGES is the joined edge list, by index (not --labels)."""
import json
import sys


def main(summary, edges):
    with open(summary) as f:
        nodes = json.load(f)["lines"]
    parent = list(range(nodes))

    def root(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]  # halving keeps the paths short
            x = parent[x]
        return x

    with open(edges) as f:
        for line in f:
            i, j = line.split("\t", 2)[:2]
            a, b = root(int(i)), root(int(j))
            if a != b:
                parent[max(a, b)] = min(a, b)  # a family's root is its smallest member
    roots = [root(k) for k in range(nodes)]
    size = [0] * nodes
    for r in roots:
        size[r] += 1
    # Roots are smallest members, so sorting them by (-size, root) is the
    # order of --families.
    order = sorted((r for r in range(nodes) if roots[r] == r), key=lambda r: (-size[r], r))
    number = {r: n for n, r in enumerate(order)}
    out = sys.stdout
    for k in range(nodes):
        out.write(f"{k}\t{number[roots[k]]}\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: families.py SUMMARY EDGES > families.tsv")
    main(sys.argv[1], sys.argv[2])
