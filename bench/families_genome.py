#!/usr/bin/env python3
"""A seeded planted genome of DNA-transposon families, for bench/families.sh.

    python3 bench/families_genome.py --seed 1 --out DIR [--per-class 10]
        [--copies 8-28] [--size 5600000]

Writes into DIR:
  genome.fa      random DNA in four records (chr1..chr4) with the copies in it;
  elements.tsv   one line per copy: element, family, class, chromosome, start,
                 end, strand, rate, truncated (left, right or -), host (the
                 element it is nested in, or -); places 1-based, inclusive;
  tirs.tsv       one line per true TIR: name, element, family, class, side
                 (L or R, the genome's left or right one), chromosome, start,
                 end, truncated (1 when its outer end was cut);
  both.fa        both TIRs of every element, each as it stands on the genome's
                 forward strand, so the right one is the reverse complement of
                 the left and the two are joined on the opposite strand;
  one.fa         the left TIR of every element, which is the family's TIR in
                 the same orientation whichever strand the copy is on.

The families: PER_CLASS in each TIR length class (25-50, 50-150, 150-500,
500-1,500 bases), each an ancestral element (a random TIR, a random inside of
200 to 2,500 bases, the TIR's reverse complement) with COPIES copies. Each
copy is its ancestor with events at a rate drawn from 0 to 10% of its bases
(80% substitutions, 10% insertions and 10% deletions of 1-2 bases), drawn
independently in both TIRs, so two copies of a family, and the two TIRs of
one copy, are 0-20% apart. One copy in six loses 5-40% of one TIR at its
outer end (a truncated insertion); one in twenty-two is inserted into the
inside of another copy (nested), the others into random DNA with a 4-8 base
target site duplication, on either strand, in shuffled order. The random DNA
between copies is sized so that the genome comes to about SIZE bases.

A seed gives the same files wherever numpy's PCG64 generator runs.
"""
import argparse
import os

import numpy as np

CLASSES = [(25, 50), (50, 150), (150, 500), (500, 1500)]
BASES = np.frombuffer(b"ACGT", dtype=np.uint8)


def parse():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--out", required=True)
    p.add_argument("--per-class", type=int, default=10)
    p.add_argument("--copies", default="8-28", help="copies per family, LO-HI")
    p.add_argument("--size", type=int, default=5_600_000)
    return p.parse_args()


def main():
    a = parse()
    rng = np.random.default_rng(a.seed)
    lo, hi = (int(x) for x in a.copies.split("-"))

    def randseq(n):
        return rng.integers(0, 4, n).astype(np.uint8)

    def revcomp(s):
        return (3 - s)[::-1]

    def mutate(s, rate):
        # Only the bases an event hits are visited, in order.
        hit = np.flatnonzero(rng.random(len(s)) < rate)
        out, at = [], 0
        skip_to = -1
        for i in hit:
            if i < skip_to:
                continue
            out.append(s[at:i])
            kind = rng.integers(0, 10)
            if kind < 8:
                out.append(np.array([(s[i] + rng.integers(1, 4)) % 4], dtype=np.uint8))
                at = i + 1
            elif kind < 9:
                out.append(s[i:i + 1])
                out.append(randseq(rng.integers(1, 3)))
                at = i + 1
            else:
                at = i + rng.integers(1, 3)
                skip_to = at
        out.append(s[min(at, len(s)):])
        return np.concatenate(out)

    # Families and their copies, each copy as (left TIR, inside, right TIR).
    copies = []
    for c, (tlo, thi) in enumerate(CLASSES):
        for k in range(a.per_class):
            fam = f"fam{c + 1}{chr(ord('a') + k) if k < 26 else k}"
            tir = randseq(rng.integers(tlo, thi + 1))
            inside = randseq(rng.integers(200, 2501))
            for n in range(rng.integers(lo, hi + 1)):
                rate = rng.random() * 0.10
                left = mutate(tir, rate)
                right = revcomp(mutate(tir, rate))
                mid = mutate(inside, rate)
                cut = "-"
                if rng.integers(0, 6) == 0:
                    side = "left" if rng.integers(0, 2) == 0 else "right"
                    t = left if side == "left" else right
                    drop = max(1, int(round(len(t) * (0.05 + 0.35 * rng.random()))))
                    if side == "left":
                        left = left[drop:]
                    else:
                        right = right[:len(right) - drop]
                    cut = side
                copies.append(dict(name=f"{fam}-{n + 1}", fam=fam, cls=c, rate=rate,
                                   left=left, mid=mid, right=right, cut=cut,
                                   strand="-" if rng.integers(0, 2) else "+", host="-"))
    order = rng.permutation(len(copies))
    copies = [copies[i] for i in order]

    # Nesting: a guest goes into the inside of a host that is neither a
    # guest nor a host already.
    guests = {}
    free = [i for i in range(len(copies))]
    for i in range(len(copies)):
        if rng.integers(0, 22) != 0 or i not in free:
            continue
        hosts = [j for j in free if j != i]
        if not hosts:
            continue
        h = hosts[rng.integers(0, len(hosts))]
        guests.setdefault(h, []).append(i)
        free.remove(i)
        free.remove(h)

    def build(i):
        """The copy's bases in its own orientation, and the places of every
        element in it: name -> (start, end, left end, right start), 0-based,
        end exclusive, before the copy's own strand is applied."""
        c = copies[i]
        parts = [c["left"]]
        places = {}
        mid = c["mid"]
        at = len(c["left"])
        for g in guests.get(i, []):
            p = rng.integers(50, len(mid) - 50)
            tsd = randseq(rng.integers(4, 9))
            gseq, gplaces = build(g)
            parts += [mid[:p], tsd]
            off = at + p + len(tsd)
            for n, (s, e, le, rs) in gplaces.items():
                places[n] = (s + off, e + off, le + off, rs + off)
            parts += [gseq, tsd, mid[p:]]
            at = off + len(gseq) + len(tsd) + len(mid) - p
            copies[g]["host"] = c["name"]
            mid = mid[:0]
        if len(mid):
            parts.append(mid)
            at += len(mid)
        parts.append(c["right"])
        seq = np.concatenate(parts)
        places[c["name"]] = (0, len(seq), len(c["left"]), len(seq) - len(c["right"]))
        if c["strand"] == "-":
            seq = revcomp(seq)
            n = len(seq)
            # A reversed copy's left TIR is its old right one.
            places = {k: (n - e, n - s, n - rs, n - le) for k, (s, e, le, rs) in places.items()}
        return seq, places

    nested = {g for gs in guests.values() for g in gs}
    tops = [i for i in range(len(copies)) if i not in nested]
    built = [(i,) + build(i) for i in tops]
    # A guest's strand on the genome is its own composed with its hosts'.
    by_name = {c["name"]: c for c in copies}

    def genome_strand(n):
        s = by_name[n]["strand"]
        h = by_name[n]["host"]
        while h != "-":
            if by_name[h]["strand"] == "-":
                s = "+" if s == "-" else "-"
            h = by_name[h]["host"]
        return s

    element_bases = sum(len(s) for _, s, _ in built)
    gap = max(1000, (a.size - element_bases) // (len(built) + 1))
    chroms = ["chr1", "chr2", "chr3", "chr4"]
    per_chrom = np.array_split(np.arange(len(built)), len(chroms))
    os.makedirs(a.out, exist_ok=True)
    text_of = {}
    rows = []
    with open(os.path.join(a.out, "genome.fa"), "w") as g:
        for chrom, idx in zip(chroms, per_chrom):
            pieces, length = [], 0
            for k in idx:
                i, seq, places = built[k]
                filler = randseq(int(gap * (0.5 + rng.random())))
                tsd = randseq(rng.integers(4, 9))
                pieces += [filler, tsd]
                length += len(filler) + len(tsd)
                for n, (s, e, le, rs) in places.items():
                    rows.append((chrom, length + s, length + e, length + le, length + rs, n))
                pieces += [seq, tsd]
                length += len(seq) + len(tsd)
            filler = randseq(int(gap * (0.5 + rng.random())))
            pieces.append(filler)
            text = BASES[np.concatenate(pieces)].tobytes().decode()
            g.write(f">{chrom} planted TIR families, seed {a.seed}\n")
            for p in range(0, len(text), 60):
                g.write(text[p:p + 60] + "\n")
            text_of[chrom] = text
    rows.sort()
    with open(os.path.join(a.out, "elements.tsv"), "w") as el, \
         open(os.path.join(a.out, "tirs.tsv"), "w") as tt, \
         open(os.path.join(a.out, "both.fa"), "w") as both, \
         open(os.path.join(a.out, "one.fa"), "w") as one:
        for chrom, s, e, le, rs, n in rows:
            c = by_name[n]
            strand = genome_strand(n)
            # The cut TIR, as the genome shows it: a copy on the minus
            # strand has its own left TIR on the genome's right.
            cut = c["cut"]
            if cut != "-" and strand == "-":
                cut = "right" if cut == "left" else "left"
            el.write(f"{n}\t{c['fam']}\t{c['cls'] + 1}\t{chrom}\t{s + 1}\t{e}\t{strand}\t"
                     f"{c['rate']:.4f}\t{cut}\t{c['host']}\n")
            text = text_of[chrom]
            for side, ts, te in (("L", s, le), ("R", rs, e)):
                name = f"{n}_{side}"
                tt.write(f"{name}\t{n}\t{c['fam']}\t{c['cls'] + 1}\t{side}\t{chrom}\t{ts + 1}\t{te}\t"
                         f"{int(cut == ('left' if side == 'L' else 'right'))}\n")
                both.write(f">{name}\n{text[ts:te]}\n")
                if side == "L":
                    one.write(f">{name}\n{text[ts:te]}\n")


if __name__ == "__main__":
    main()
