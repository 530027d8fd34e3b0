#!/usr/bin/env python3
"""Families against the planted truth, for bench/families.sh.

    families_score.py truth-tirvish TIRS_TSV EXTRACTED_FA > truth.tsv
    families_score.py score MANIFEST > metrics.tsv      (and tables on stderr)
    families_score.py table METRICS_TSV CPU             (markdown tables)
    families_score.py check METRICS_TSV LISTS TOOLS     (exit 1 when malformed)
    families_score.py selftest                          (the figures on cases worked by hand)

A list's truth is name<TAB>family<TAB>class<TAB>mate-group<TAB>truncated, one
line per record: family "-" for a record that maps to no planted TIR (it is
then a family of its own), class 1-4 (TIR length classes 25-50, 50-150,
150-500, 500-1,500) or "-", mate-group the key that the two TIRs of one
element share ("-" when the list has one side only).

MANIFEST has list<TAB>tool<TAB>format<TAB>file<TAB>seconds<TAB>truth per
line; format is one of kestravin (name<TAB>family), mcl (a family a line),
cdhit (.clstr), uc (vsearch --uc), mmseqs (representative<TAB>member). A
record that a tool leaves out is a family of its own.

Metrics, each over all records and within each length class (the records of
that class, the families cut down to them): the adjusted Rand index (from
the contingency table), pair precision and recall (pairs put in one family
that are of one planted family, over all pairs put together and all planted
pairs), the share of mate groups whose two TIRs are in one family, families
of two or more records against the planted ones, the planted families found
exactly, and the largest family's share of the records. The seconds are the
tool's, for the whole list.
"""
import collections
import math
import re
import sys

CLASS_NAMES = {"1": "25-50", "2": "50-150", "3": "150-500", "4": "500-1500"}
CLASSES = ["all", "1", "2", "3", "4"]
# name, lower bound, upper bound (None: a count, at least 0).
RANGES = {"ari": (-1.0, 1.0), "precision": (0.0, 1.0), "recall": (0.0, 1.0), "mates": (0.0, 1.0),
          "largest": (0.0, 1.0), "seconds": (0.0, None), "records": (0, None), "families": (0, None),
          "true_families": (0, None), "exact": (0, None), "pairs_together": (0, None),
          "pairs_true": (0, None), "pairs_both": (0, None), "mate_groups": (0, None),
          "mates_together": (0, None)}


def read_truth(path):
    truth = {}
    with open(path) as f:
        for line in f:
            name, fam, cls, mate, cut = line.rstrip("\n").split("\t")
            truth[name] = (fam, cls, mate, cut)
    return truth


def truth_tirvish(tirs_tsv, fasta):
    """Each extracted TIR to the planted TIR it overlaps most, when the overlap
    covers at least half of either; its mate group is the tirvish element
    (records 2k-1 and 2k)."""
    planted = collections.defaultdict(list)
    with open(tirs_tsv) as f:
        for line in f:
            name, el, fam, cls, side, chrom, s, e, cut = line.rstrip("\n").split("\t")
            planted[chrom].append((int(s), int(e), fam, cls, cut))
    head = re.compile(r"^>(\S+) \[seqid (\S+):(\d+)-(\d+) ")
    k = 0
    with open(fasta) as f:
        for line in f:
            if not line.startswith(">"):
                continue
            m = head.match(line)
            if not m:
                sys.exit(f"families_score: cannot read the place in {line.strip()!r}")
            k += 1
            name, chrom, s, e = m.group(1), m.group(2), int(m.group(3)), int(m.group(4))
            best, fam, cls, cut = 0, "-", "-", "0"
            for ps, pe, pf, pc, pcut in planted.get(chrom, ()):
                ov = min(e, pe) - max(s, ps) + 1
                if ov > best and (2 * ov >= e - s + 1 or 2 * ov >= pe - ps + 1):
                    best, fam, cls, cut = ov, pf, pc, pcut
            print(f"{name}\t{fam}\t{cls}\telement{(k + 1) // 2}\t{cut}")


def read_families(fmt, path, names):
    """name -> family key, every name of the list given one."""
    of = {}
    with open(path) as f:
        if fmt == "kestravin":
            for line in f:
                n, fam = line.rstrip("\n").split("\t")
                of[n] = fam
        elif fmt == "mcl":
            for k, line in enumerate(f):
                for n in line.rstrip("\n").split("\t"):
                    if n:
                        of[n] = str(k)
        elif fmt == "cdhit":
            cl = None
            for line in f:
                if line.startswith(">Cluster"):
                    cl = line.split()[1]
                else:
                    m = re.search(r">(\S+?)\.\.\.", line)
                    if m:
                        of[m.group(1)] = cl
        elif fmt == "uc":
            for line in f:
                w = line.rstrip("\n").split("\t")
                if w[0] in ("S", "H"):
                    of[w[8].split()[0]] = w[1]
        elif fmt == "mmseqs":
            for line in f:
                rep, member = line.rstrip("\n").split("\t")
                of[member] = rep
        else:
            sys.exit(f"families_score: no format {fmt}")
    stray = set(of) - set(names)
    if stray:
        sys.exit(f"families_score: {path} names {len(stray)} records not in the list, such as {sorted(stray)[0]}")
    return {n: ("f", of[n]) if n in of else ("alone", n) for n in names}


def pairs(counts):
    return sum(c * (c - 1) // 2 for c in counts)


def metrics(names, truth, found):
    """The figures for the records `names`."""
    true_of = {n: truth[n][0] if truth[n][0] != "-" else ("unmapped", n) for n in names}
    cont = collections.Counter((true_of[n], found[n]) for n in names)
    rows = collections.Counter(true_of[n] for n in names)
    cols = collections.Counter(found[n] for n in names)
    n = len(names)
    both = pairs(cont.values())
    tp, fp = pairs(rows.values()), pairs(cols.values())
    total = n * (n - 1) // 2
    m = {"records": n, "pairs_together": fp, "pairs_true": tp, "pairs_both": both}
    if total == 0:
        m["ari"] = None
    else:
        expected = tp * fp / total
        top = (tp + fp) / 2
        m["ari"] = 1.0 if top == expected else (both - expected) / (top - expected)
    m["precision"] = both / fp if fp else None
    m["recall"] = both / tp if tp else None
    groups = collections.defaultdict(list)
    for x in names:
        if truth[x][2] != "-":
            groups[truth[x][2]].append(found[x])
    groups = [g for g in groups.values() if len(g) == 2]
    m["mate_groups"] = len(groups)
    m["mates_together"] = sum(1 for a, b in groups if a == b)
    m["mates"] = m["mates_together"] / len(groups) if groups else None
    m["families"] = sum(1 for c in cols.values() if c >= 2)
    planted = collections.defaultdict(set)
    for x in names:
        if truth[x][0] != "-":
            planted[truth[x][0]].add(x)
    m["true_families"] = sum(1 for s in planted.values() if len(s) >= 2)
    members = collections.defaultdict(set)
    for x in names:
        members[found[x]].add(x)
    m["exact"] = sum(1 for s in planted.values() if len(s) >= 2 and members[found[next(iter(s))]] == s)
    m["largest"] = max(cols.values()) / n if n else None
    return m


def score(manifest):
    out = sys.stdout
    out.write("list\ttool\tclass\tmetric\tvalue\n")
    truths = {}
    with open(manifest) as f:
        for line in f:
            lst, tool, fmt, path, seconds, truth_path = line.rstrip("\n").split("\t")
            if truth_path not in truths:
                truths[truth_path] = read_truth(truth_path)
            truth = truths[truth_path]
            names = list(truth)
            found = read_families(fmt, path, names)
            for cls in CLASSES:
                sub = names if cls == "all" else [x for x in names if truth[x][1] == cls]
                m = metrics(sub, truth, found)
                if cls == "all":
                    m["seconds"] = float(seconds)
                for k, v in m.items():
                    out.write(f"{lst}\t{tool}\t{cls}\t{k}\t{'NA' if v is None else v}\n")


def load(path):
    data = collections.OrderedDict()
    with open(path) as f:
        next(f)
        for line in f:
            lst, tool, cls, k, v = line.rstrip("\n").split("\t")
            data.setdefault(lst, collections.OrderedDict()).setdefault(tool, {}).setdefault(cls, {})[k] = v
    return data


def fmt(v, digits=2):
    return "–" if v == "NA" else f"{float(v):.{digits}f}"


def table(path, cpu):
    data = load(path)
    print(f"CPU: {cpu}")
    for lst, tools in data.items():
        any_tool = next(iter(tools.values()))
        print()
        print(f"### {lst} ({any_tool['all']['records']} records; cells: all · "
              + " ".join(CLASS_NAMES[c] for c in CLASSES[1:]) + ")")
        print()
        print("| tool | ARI | pair precision | pair recall | mates together | families / planted (exact) | largest | s |")
        print("|---|---|---|---|---|---|---|---|")
        for tool, by in tools.items():
            cell = lambda k: " · ".join([fmt(by["all"][k]), " ".join(fmt(by[c][k]) for c in CLASSES[1:])])
            fam = " · ".join([f"{by['all']['families']}/{by['all']['true_families']} ({by['all']['exact']})",
                              " ".join(f"{by[c]['families']}/{by[c]['true_families']} ({by[c]['exact']})"
                                       for c in CLASSES[1:])])
            print(f"| {tool} | {cell('ari')} | {cell('precision')} | {cell('recall')} | {cell('mates')} "
                  f"| {fam} | {cell('largest')} | {fmt(by['all']['seconds'])} |")


def check(path, lists, tools):
    """Every list has every tool, every class has every figure, and each is a
    number in its range, consistent with its counts; NA only where its
    denominator is 0."""
    data = load(path)
    bad = []
    for lst in lists.split():
        for tool in tools.split():
            by = data.get(lst, {}).get(tool)
            if by is None:
                bad.append(f"{lst}: no {tool}")
                continue
            for cls in CLASSES:
                m = by.get(cls)
                if m is None:
                    bad.append(f"{lst} {tool}: no class {cls}")
                    continue
                want = set(RANGES) - ({"seconds"} if cls != "all" else set())
                if set(m) != want:
                    bad.append(f"{lst} {tool} {cls}: figures {sorted(set(m) ^ want)} missing or extra")
                    continue
                val = {}
                for k, v in m.items():
                    if v == "NA":
                        val[k] = None
                        continue
                    try:
                        x = float(v)
                    except ValueError:
                        bad.append(f"{lst} {tool} {cls} {k}: {v!r} is not a number")
                        continue
                    lo, hi = RANGES[k]
                    if math.isnan(x) or x < lo - 1e-9 or (hi is not None and x > hi + 1e-9) or \
                            (isinstance(lo, int) and x != int(x)):
                        bad.append(f"{lst} {tool} {cls} {k}: {v} out of range")
                    val[k] = x
                if any(k not in val for k in m):
                    continue
                n = val["records"]

                def ratio(k, num, den):
                    if val[den] == 0:
                        if val[k] is not None:
                            bad.append(f"{lst} {tool} {cls} {k}: {m[k]} with no {den}")
                    elif val[k] is None or abs(val[k] - val[num] / val[den]) > 1e-9:
                        bad.append(f"{lst} {tool} {cls} {k}: {m[k]} is not {num}/{den}")
                ratio("precision", "pairs_both", "pairs_together")
                ratio("recall", "pairs_both", "pairs_true")
                ratio("mates", "mates_together", "mate_groups")
                if n < 2 and val["ari"] is not None:
                    bad.append(f"{lst} {tool} {cls} ari: {m['ari']} over fewer than 2 records")
                if n >= 2 and val["ari"] is None:
                    bad.append(f"{lst} {tool} {cls} ari: NA over {n:.0f} records")
                if val["pairs_both"] > min(val["pairs_together"], val["pairs_true"]):
                    bad.append(f"{lst} {tool} {cls}: more pairs in both than in either")
                if val["exact"] > val["true_families"] or val["mates_together"] > val["mate_groups"]:
                    bad.append(f"{lst} {tool} {cls}: more found than there are")
                if n and (val["largest"] is None or val["largest"] * n < 1 - 1e-9):
                    bad.append(f"{lst} {tool} {cls} largest: {m['largest']} is under one record")
            if all(by.get(c) and by[c].get("records") not in (None, "0") for c in CLASSES[1:]):
                total = sum(int(by[c]["records"]) for c in CLASSES[1:])
                if total > int(by["all"]["records"]):
                    bad.append(f"{lst} {tool}: the classes hold more records than the list")
    for b in bad:
        print(f"families check: {b}", file=sys.stderr)
    return 1 if bad else 0


def selftest():
    """The figures and the readers on small cases whose answers are worked out
    by hand; exit 1 on the first that differs."""
    import os
    import tempfile
    t = {n: (f, "1", m, "0") for n, f, m in
         [("a", "F", "e1"), ("b", "F", "e1"), ("c", "F", "e2"), ("d", "G", "e2"), ("e", "G", "e3"), ("f", "G", "e3")]}
    names = list(t)
    cases = [
        # found, then ari, precision, recall, mates, families, exact, largest
        ("identical", dict(a=1, b=1, c=1, d=2, e=2, f=2), 1.0, 1.0, 1.0, 2 / 3, 2, 2, 0.5),
        # contingency 2 1 / 1 2: 2 pairs in both of 3 put together, 6 planted;
        # expected 6 * 3 / 15 = 1.2, so (2 - 1.2) / (4.5 - 1.2)
        ("split", dict(a=1, b=1, c=2, d=2, e=3, f=3), 0.8 / 3.3, 2 / 3, 1 / 3, 1.0, 3, 0, 1 / 3),
        # all together: 6 planted pairs of 15; expected 6, ARI 0
        ("one family", dict(a=1, b=1, c=1, d=1, e=1, f=1), 0.0, 6 / 15, 1.0, 1.0, 1, 0, 1.0),
        # nothing together (records left out are families of their own)
        ("alone", dict(), 0.0, None, 0.0, 0.0, 0, 0, 1 / 6),
    ]
    bad = 0
    for label, got, *want in cases:
        found = {n: ("f", str(got[n])) if n in got else ("alone", n) for n in names}
        m = metrics(names, t, found)
        have = [m[k] for k in ("ari", "precision", "recall", "mates", "families", "exact", "largest")]
        for k, h, w in zip(("ari", "precision", "recall", "mates", "families", "exact", "largest"), have, want):
            if (h is None) != (w is None) or (w is not None and abs(h - w) > 1e-12):
                print(f"families selftest: {label}: {k} is {h}, want {w}", file=sys.stderr)
                bad = 1
    # Each tool's output form, on the partition of "split".
    forms = {
        "kestravin": "a\t0\nb\t0\nc\t1\nd\t1\ne\t2\nf\t2\n",
        "mcl": "a\tb\nc\td\ne\tf\n",
        "cdhit": ">Cluster 0\n0\t40nt, >a... *\n1\t39nt, >b... at +/90.00%\n>Cluster 1\n"
                 "0\t40nt, >c... *\n1\t40nt, >d... at -/85.00%\n>Cluster 2\n0\t30nt, >e... *\n"
                 "1\t30nt, >f... at +/100.00%\n",
        "uc": "S\t0\t40\t*\t*\t*\t*\t*\ta\t*\nH\t0\t39\t90.0\t+\t0\t0\t39M\tb\ta\n"
              "S\t1\t40\t*\t*\t*\t*\t*\tc\t*\nH\t1\t40\t85.0\t-\t0\t0\t40M\td\tc\n"
              "S\t2\t30\t*\t*\t*\t*\t*\te\t*\nH\t2\t30\t100.0\t+\t0\t0\t30M\tf\te\n"
              "C\t0\t2\t*\t*\t*\t*\t*\ta\t*\n",
        "mmseqs": "a\ta\na\tb\nc\tc\nc\td\ne\te\ne\tf\n",
    }
    with tempfile.TemporaryDirectory() as d:
        for form, text in forms.items():
            path = os.path.join(d, form)
            with open(path, "w") as f:
                f.write(text)
            m = metrics(names, t, read_families(form, path, names))
            if abs(m["ari"] - 0.8 / 3.3) > 1e-12 or m["families"] != 3:
                print(f"families selftest: the {form} form read as {m['families']} families, ARI {m['ari']}",
                      file=sys.stderr)
                bad = 1
    if not bad:
        print(f"families selftest: {len(cases)} cases and {len(forms)} output forms as worked by hand")
    return bad


def main():
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "truth-tirvish" and len(sys.argv) == 4:
        truth_tirvish(sys.argv[2], sys.argv[3])
    elif cmd == "score" and len(sys.argv) == 3:
        score(sys.argv[2])
    elif cmd == "table" and len(sys.argv) == 4:
        table(sys.argv[2], sys.argv[3])
    elif cmd == "selftest" and len(sys.argv) == 2:
        sys.exit(selftest())
    elif cmd == "check" and len(sys.argv) == 5:
        sys.exit(check(sys.argv[2], sys.argv[3], sys.argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
