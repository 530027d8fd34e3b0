"""A picture for choosing the rule (python3 -m kestravin plot).

The rule that makes families of TIRs of mixed lengths is identity and
coverage, 80/80-style (--min-identity t --min-coverage t at a low cut-off),
so the picture is drawn in those fractions. Every pair among `lines` lines
drawn at random has its figures on both strands; the background is the same
lines each shuffled on its own (its bases permuted), which keeps its length
and composition and destroys any similarity, figured the same way. Pairs
are split into length classes by the shorter line.

A pair passes threshold t when one of its strands reaches the cut-off with
identity >= t and coverage >= t: a filtered run judges each strand that
reaches the cut-off, and keeps the pair when one passes (whichever strand
rule then picks the edge). So a pair's level is the greatest, over its
strands that reach the cut-off, of min(identity, coverage), and it passes
every t up to its level. The share of shuffled pairs passing each t on a
grid of hundredths is a curve per class; the least t where that share is
under 0.1% is the class's suggestion.

Families: the connected components of `family_lines` lines drawn at random
(all of them when the list is no longer) under the rule at the threshold
(the greatest suggestion, unless one is given), as --families computes them.

Everything is drawn with a seeded generator, so a picture can be made
again, and its counts checked against the command line on the same lines
(compute() gives them).
"""

import inspect

import matplotlib

matplotlib.use("Agg")  # headless: no display is needed, or looked for
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.ticker  # noqa: E402
import numpy as np  # noqa: E402

import kestravin  # noqa: E402

_COMPLEMENT = str.maketrans("ACGTN", "TGCAN")

# The pairs' classes by the shorter line's length: the families benchmark's
# TIR classes (25-50, 50-150, 150-500, 500-1,500 bases), each bound in the
# class below it (a list of 30-150 bases has two, not a third of 150 alone);
# the first and last take whatever lies beyond, and a class no pair falls in
# is not drawn.
CLASS_BOUNDS = (50, 150, 500)

# Thresholds in hundredths, 0 to 1.
GRID = np.arange(101) / 100

# The suggestion: the least threshold that under this share of shuffled
# pairs pass (1 in 1,000), as a whole-number test: passing * 1000 < pairs.
SHARE_DENOMINATOR = 1000

# What each end rule's fractions are over, for the axes.
_FIGURES = {
    "global": ("identity (matches / columns)", "coverage (aligned / longer line)"),
    "free": ("identity (matches / overlap columns)", "coverage (aligned / shorter line)"),
}


def _revcomp(seq):
    return seq.translate(_COMPLEMENT)[::-1]


def _floor(seqs):
    # Below every score the pairs can have (all gaps), so that every pair
    # is an edge and the engine returns them all.
    longest = max((len(s) for s in seqs), default=0)
    return -4 * longest - 1


def modes():
    """The alignment options this module's edges() takes beyond the
    default ones (of "ends", "strand"): a module built without one draws
    the default rule only."""
    params = inspect.signature(kestravin.edges).parameters
    return [name for name in ("ends", "strand") if name in params]


def _mode_args(ends=None, strand=None):
    # Only what was asked for: the default rule needs no option.
    args = {}
    if ends is not None:
        args["ends"] = ends
    if strand is not None:
        args["strand"] = strand
    return args


def pair_figures(seqs, threads=0, ends=None):
    """Every pair i < j of seqs, in pair order: (i, j, same, opposite),
    each strand's edges() records (score and figures) of that pair."""
    m = len(seqs)
    floor = _floor(seqs)
    mode = _mode_args(ends)
    # At a floor below every score the same strand is every pair's edge.
    same = kestravin.edges(seqs, floor, threads=threads, identity=True, **mode)
    # Against the reverse complements, a pair's same strand is its opposite one.
    cross = kestravin.edges(seqs, floor, threads=threads, identity=True, against=[_revcomp(s) for s in seqs],
                            **mode)
    assert len(same) == m * (m - 1) // 2 and len(cross) == m * m
    opposite = cross.reshape(m, m)[same["i"], same["j"]] if m else cross[:0]
    return same["i"], same["j"], same, opposite


def pass_levels(same, opposite, cutoff):
    """Each pair's level: the greatest min(identity, coverage) of its
    strands that reach the cut-off, -1 when neither does.

    level >= t is the exact test identity >= t and coverage >= t for t = p /
    100: a fraction a/b (b a length, far below 2**26) that differs from p/100
    differs by 1/(100 b) at least, far more than a double's rounding, and
    the correctly rounded division keeps the order; an equal one rounds to
    the same double as p / 100."""
    return np.maximum(_level(same, cutoff), _level(opposite, cutoff))


def _level(r, cutoff):
    return np.where(r["score"] >= cutoff, np.minimum(r["identity"], r["coverage"]), -1.0)


def shown_figures(same, opposite, cutoff):
    """(coverage, identity) of each pair as drawn: of the strand that sets
    its level, the same one on a tie and when neither reaches the cut-off."""
    use = _level(opposite, cutoff) > _level(same, cutoff)
    return np.where(use, opposite["coverage"], same["coverage"]), np.where(use, opposite["identity"], same["identity"])


def passing(levels):
    """How many of the levels pass each threshold of GRID."""
    ordered = np.sort(levels)
    return len(ordered) - np.searchsorted(ordered, GRID, side="left")


def suggestion(shuffled_passing, pairs):
    """The least threshold of GRID where under 0.1% of the shuffled pairs
    pass, or None."""
    under = np.nonzero(shuffled_passing * SHARE_DENOMINATOR < pairs)[0]
    return float(GRID[under[0]]) if len(under) else None


def sample(seqs, lines, family_lines, seed):
    """The lines drawn: (sample indices, their shuffles, family indices)."""
    rng = np.random.default_rng(seed)
    n = len(seqs)
    picked = np.sort(rng.choice(n, size=min(lines, n), replace=False))
    shuffled = []
    for k in picked:
        letters = np.frombuffer(seqs[k].encode(), dtype=np.uint8).copy()
        rng.shuffle(letters)
        shuffled.append(letters.tobytes().decode())
    family = np.arange(n) if family_lines >= n else np.sort(rng.choice(n, size=family_lines, replace=False))
    return picked, shuffled, family


def length_class(shorter):
    """Each pair's class (0 to len(CLASS_BOUNDS)) by its shorter line."""
    return np.searchsorted(np.array(CLASS_BOUNDS), shorter, side="left")


def compute(path, cutoff=0, lines=500, family_lines=2000, seed=1, threads=0, threshold=None, ends=None,
            strand=None):
    """Everything the picture shows, and the lines it drew."""
    names, seqs = kestravin.read(path)
    picked, shuffled, family = sample(seqs, lines, family_lines, seed)
    chosen = [seqs[k] for k in picked]
    i, j, same, opposite = pair_figures(chosen, threads, ends)
    _, _, bg_same, bg_opposite = pair_figures(shuffled, threads, ends)
    levels = pass_levels(same, opposite, cutoff)
    bg_levels = pass_levels(bg_same, bg_opposite, cutoff)
    length = np.array([len(s) for s in chosen], dtype=np.int64)
    shorter = np.minimum(length[i], length[j])
    klass = length_class(shorter)

    cov, ident = shown_figures(same, opposite, cutoff)
    bg_cov, bg_ident = shown_figures(bg_same, bg_opposite, cutoff)
    # The list's own pairs by class, for the chance edges the shuffled
    # shares come to: sorted, line a is the shorter of its n - 1 - a pairs
    # with the lines after it.
    every = np.sort(np.array([len(x) for x in seqs], dtype=np.int64))
    list_pairs = np.bincount(length_class(every), weights=len(every) - 1 - np.arange(len(every)),
                             minlength=len(CLASS_BOUNDS) + 1)
    classes = []
    for c in range(len(CLASS_BOUNDS) + 1):
        sel = klass == c
        pairs = int(sel.sum())
        if not pairs:
            continue
        bg_pass = passing(bg_levels[sel])
        classes.append({
            "class": c,
            "low": int(shorter[sel].min()),
            "high": int(shorter[sel].max()),
            "pairs": pairs,
            "passing": passing(levels[sel]),
            "shuffled_passing": bg_pass,
            "suggestion": suggestion(bg_pass, pairs),
            "list_pairs": int(list_pairs[c]),
            # The least threshold no shuffled pair of the sample passes.
            "clear": suggestion(bg_pass, 1),
            "coverage": cov[sel], "identity": ident[sel],
            "shuffled_coverage": bg_cov[sel], "shuffled_identity": bg_ident[sel],
        })
    found = [c["suggestion"] for c in classes if c["suggestion"] is not None]
    overall = max(found) if len(found) == len(classes) and found else None
    # The families' rule on the grid, so that its chance edges are read off the curves.
    rule = round(threshold * 100) / 100 if threshold is not None else (overall if overall is not None else 1.0)

    k = round(rule * 100)
    chance = sum(c["shuffled_passing"][k] / c["pairs"] * c["list_pairs"] for c in classes)

    fam_seqs = [seqs[k] for k in family]
    fam_edges = kestravin.edges(fam_seqs, cutoff, threads=threads, min_identity="%.2f" % rule,
                                min_coverage="%.2f" % rule, **_mode_args(ends, strand))
    numbers = kestravin.families(fam_edges, len(fam_seqs))
    sizes = np.bincount(numbers) if len(numbers) else np.zeros(0, np.int64)
    return {
        "lines": len(seqs),
        "sample": picked,
        "shuffled": shuffled,
        "family_lines": family,
        "cutoff": cutoff,
        "ends": ends or "global",
        "pairs": int(len(levels)),
        "classes": classes,
        "suggestion": overall,
        "threshold": rule,
        "chance_edges": chance,
        "clear": max((c["clear"] for c in classes), key=lambda t: 2 if t is None else t, default=None),
        "list_pairs": int(list_pairs.sum()),
        "families": int(len(sizes)),
        "family_sizes": sizes,
        "edges": int(len(fam_edges)),
    }


def _percent(share, _=None):
    return ("%.3g%%" % (100 * share)) if share > 0 else "0%"


def _whole(value, _=None):
    # 1, 10, 100, ... and 2, 5, 20, ... where a decade has room for them:
    # numbers, not 10^0.
    return "%d" % round(value) if value >= 1 else "%g" % value


def _readable_log(axis):
    axis.set_major_locator(matplotlib.ticker.LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
    axis.set_major_formatter(matplotlib.ticker.FuncFormatter(_whole))
    axis.set_minor_formatter(matplotlib.ticker.NullFormatter())


def figure(s):
    """The picture of compute()'s summary, as a matplotlib Figure: a row per
    length class (the sample's pairs, the shuffled ones, the shares passing
    each threshold), then the family sizes. Every panel has its own axes,
    labelled."""
    plt.rcParams["svg.fonttype"] = "none"  # text stays text in an SVG
    classes = s["classes"]
    rows = len(classes) + 1
    fig = plt.figure(figsize=(15, 3.6 * rows), layout="constrained")
    grid = fig.add_gridspec(rows, 3)
    ident_label, cov_label = _FIGURES.get(s["ends"], ("identity", "coverage"))
    bins = np.linspace(0, 1, 51)
    for row, c in enumerate(classes):
        span = "shorter line %d-%d bp" % (c["low"], c["high"])
        t = c["suggestion"]
        top = max(1, int(np.histogram2d(c["coverage"], c["identity"], bins=[bins, bins])[0].max()),
                  int(np.histogram2d(c["shuffled_coverage"], c["shuffled_identity"], bins=[bins, bins])[0].max()))
        norm = matplotlib.colors.LogNorm(vmin=1, vmax=top)
        for col, (what, x, y, cmap) in enumerate([
                ("sampled", c["coverage"], c["identity"], "viridis"),
                ("shuffled", c["shuffled_coverage"], c["shuffled_identity"], "magma")]):
            ax = fig.add_subplot(grid[row, col])
            h = ax.hist2d(x, y, bins=[bins, bins], cmap=cmap, cmin=1, norm=norm)
            fig.colorbar(h[3], ax=ax, label="pairs")
            if t is not None:
                ax.add_patch(matplotlib.patches.Rectangle((t, t), 1 - t, 1 - t, fill=False, edgecolor="tab:red",
                                                          lw=1.5, label="suggestion %.2f" % t))
                ax.legend(fontsize=7, loc="lower left")
            ax.set_xlim(0, 1)
            ax.set_ylim(0, 1)
            ax.set_xlabel(cov_label)
            ax.set_ylabel(ident_label)
            ax.set_title("%s: %d %s pairs" % (span, c["pairs"], what), fontsize=9)

        ax = fig.add_subplot(grid[row, 2])
        pairs = c["pairs"]
        for counts, label, style in [(c["passing"], "sampled pairs", dict(color="tab:blue")),
                                     (c["shuffled_passing"], "shuffled pairs", dict(color="black"))]:
            share = counts / pairs
            ax.plot(GRID, np.where(share > 0, share, np.nan), drawstyle="steps-post", label=label, **style)
        ax.axhline(1 / SHARE_DENOMINATOR, color="gray", linestyle=":", label="0.1%")
        if t is not None:
            ax.axvline(t, color="tab:red", label="suggestion %.2f" % t)
        ax.set_yscale("log")
        ax.set_ylim(min(0.5 / pairs, 0.5 / SHARE_DENOMINATOR), 1.5)
        ax.yaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(_percent))
        ax.yaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
        ax.set_xlim(0, 1)
        ax.set_xlabel("threshold t (identity >= t and coverage >= t)")
        ax.set_ylabel("pairs passing")
        ax.legend(fontsize=7, loc="lower left")
        ax.set_title("%s: suggestion %s" % (span, "none" if t is None else "%.2f" % t), fontsize=9)

    ax = fig.add_subplot(grid[rows - 1, 0:2])
    sizes = s["family_sizes"]
    if len(sizes):
        size_values, counts = np.unique(sizes, return_counts=True)
        ax.vlines(size_values, 0.7, counts, color="tab:green")
        ax.plot(size_values, counts, "o", color="tab:green", markersize=4)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlim(0.7, size_values.max() * 1.5)
        ax.set_ylim(0.7, counts.max() * 1.5)
        _readable_log(ax.xaxis)
        _readable_log(ax.yaxis)
    ax.set_xlabel("family size (lines)")
    ax.set_ylabel("families")
    n_fam = len(s["family_lines"])
    ax.set_title("Families at cut-off %d, --min-identity %.2f --min-coverage %.2f: %d of %d lines%s\n"
                 "%d families, %d singletons, largest %d"
                 % (s["cutoff"], s["threshold"], s["threshold"], n_fam, s["lines"],
                    "" if n_fam == s["lines"] else " drawn", len(sizes), int((sizes == 1).sum()),
                    int(sizes.max(initial=0))), fontsize=9)
    return fig


def report(s):
    """The lines the command prints: one per class, then the suggestion."""
    out = []
    for c in s["classes"]:
        t = c["suggestion"]
        line = "class %d-%d bp: %d pairs, suggestion %s" % (c["low"], c["high"], c["pairs"],
                                                           "none" if t is None else "%.2f" % t)
        if t is not None:
            k = round(t * 100)
            line += " (%s of shuffled pairs pass it%s; %s of sampled pairs)" % (
                _percent(c["shuffled_passing"][k] / c["pairs"]),
                "" if k == 0 else ", %s pass %.2f" % (_percent(c["shuffled_passing"][k - 1] / c["pairs"]),
                                                       GRID[k - 1]),
                _percent(c["passing"][k] / c["pairs"]))
        out.append(line)
    t = s["suggestion"]
    out.append("suggestion: %s; at %.2f, %d families of %d lines, the largest %d; the shuffled shares come to "
               "about %.0f chance edges among the list's %d pairs, and %s"
               % ("none (a class has none)" if t is None else
                  "--min-identity %.2f --min-coverage %.2f (every class under 0.1%% of shuffled pairs)" % (t, t),
                  s["threshold"], s["families"], len(s["family_lines"]), int(s["family_sizes"].max(initial=0)),
                  s["chance_edges"], s["list_pairs"], "shuffled pairs pass every threshold" if s["clear"] is None
                  else "none of the shuffled pairs passes %.2f" % s["clear"]))
    return out


def make(path, output, cutoff=0, lines=500, family_lines=2000, seed=1, threads=0, threshold=None, ends=None,
         strand=None):
    """Draws the picture into `output` (.png or .svg) and returns what it
    counted, the lines drawn included."""
    s = compute(path, cutoff, lines, family_lines, seed, threads, threshold, ends, strand)
    fig = figure(s)
    fig.savefig(output)
    plt.close(fig)
    return s


def main(argv):
    import argparse

    parser = argparse.ArgumentParser(prog="python3 -m kestravin plot",
                                     description="A picture of a list's pairs in identity and coverage against "
                                                 "the same lines shuffled, for choosing the rule.")
    parser.add_argument("list", help="the TIR list, as the command line takes it")
    parser.add_argument("--cutoff", type=int, default=0,
                        help="the cut-off the rule runs at, a floor (default 0)")
    parser.add_argument("--threshold", type=float, default=None,
                        help="t of the families panel's rule, in hundredths (default: the suggestion)")
    parser.add_argument("--identity", action="store_true",
                        help="accepted for older command lines: the figures are always drawn")
    supported = modes()
    if "ends" in supported:
        parser.add_argument("--ends", default=None, help="the end rule, global (default) or free")
    if "strand" in supported:
        parser.add_argument("--strand", default=None, help="the strand rule of the families' run, first "
                                                           "(default) or best")
    parser.add_argument("--lines", type=int, default=500,
                        help="lines drawn for the sample; their pairs are figured (default 500)")
    parser.add_argument("--family-lines", type=int, default=2000,
                        help="lines drawn for the families (default 2000; all when the list is shorter)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the drawing (default 1)")
    parser.add_argument("-t", "--threads", type=int, default=0, help="threads (default 0: every CPU)")
    parser.add_argument("-o", "--output", required=True, help="the picture: FILE.png or FILE.svg")
    args = parser.parse_args(argv)
    if not args.output.lower().endswith((".png", ".svg")):
        parser.error("the picture's name must end in .png or .svg")
    if args.lines < 2 or args.family_lines < 1:
        parser.error("--lines must be at least 2 and --family-lines at least 1")
    if args.threshold is not None and not 0 <= args.threshold <= 1:
        parser.error("--threshold must be from 0 to 1")
    try:
        s = make(args.list, args.output, args.cutoff, args.lines, args.family_lines, args.seed, args.threads,
                 args.threshold, getattr(args, "ends", None), getattr(args, "strand", None))
    except (OSError, ValueError) as e:
        # The system's errors name the file: said as the command line says
        # them of a library.
        print("can't read %s: %s" % (e.filename, e.strerror) if getattr(e, "filename", None) else e)
        return 1
    print("\n".join(report(s)))
    return 0
