"""A picture for choosing the cut-off (python3 -m kestravin plot).

Scores: a uniform sample of pairs, made of every pair among `lines` lines
drawn at random, each pair scored on both strands (its score is the better
of the two, as the cut-off sees it), against a background of the same lines
each shuffled on its own, which keeps its length and composition. Pairs are
shown by length class (the shorter line's length), since a pair of short or
unequal lines cannot score high: its best possible score is
2 * shorter - 2 * (longer - shorter).

Families: the connected components at the cut-off of `family_lines` lines
drawn at random (all of them when the list is no longer), as --families
computes them. With identity: the identity and coverage of those lines'
edges, with the 80-80 box of the 80-80-80 rule.

Everything is drawn with a seeded generator, so a picture can be made
again, and its counts checked against the command line on the same lines
(sample() gives them).
"""

import matplotlib

matplotlib.use("Agg")  # headless: no display is needed, or looked for
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import kestravin  # noqa: E402

_COMPLEMENT = str.maketrans("ACGTN", "TGCAN")


def _revcomp(seq):
    return seq.translate(_COMPLEMENT)[::-1]


def _floor(seqs):
    # Below every score the pairs can have (all gaps), so that every pair
    # is an edge and the engine returns them all.
    longest = max((len(s) for s in seqs), default=0)
    return -4 * longest - 1


def pair_scores(seqs, threads=0):
    """Every pair i < j of seqs, in pair order: (i, j, same-strand score,
    opposite-strand score), as arrays."""
    m = len(seqs)
    floor = _floor(seqs)
    same = kestravin.edges(seqs, floor, threads=threads)
    # Against the reverse complements, a pair's same strand is its opposite one.
    cross = kestravin.edges(seqs, floor, threads=threads, against=[_revcomp(s) for s in seqs])
    diff = cross["score"].reshape(m, m)[same["i"], same["j"]] if m else np.zeros(0, np.int32)
    return same["i"], same["j"], same["score"], diff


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


def _length_classes(shorter, classes=3):
    """Edges of up to `classes` classes of about as many pairs each."""
    if len(shorter) == 0:
        return [0, 1]
    edges = np.unique(np.quantile(shorter, np.linspace(0, 1, classes + 1)).round().astype(int))
    if len(edges) < 2:
        edges = np.array([edges[0], edges[0] + 1])
    edges[-1] += 1  # the longest pair falls in the last class
    return edges.tolist()


def make(path, output, cutoff=5, identity=False, lines=500, family_lines=2000, seed=1, threads=0):
    """Draws the picture into `output` (.png or .svg) and returns what it
    counted, the lines drawn included."""
    names, seqs = kestravin.read(path)
    picked, shuffled, family = sample(seqs, lines, family_lines, seed)
    chosen = [seqs[k] for k in picked]
    _, _, same, diff = pair_scores(chosen, threads)
    _, _, bg_same, bg_diff = pair_scores(shuffled, threads)
    best = np.maximum(same, diff)
    bg_best = np.maximum(bg_same, bg_diff)
    length = np.array([len(s) for s in chosen], dtype=np.int64)
    ii, jj = np.triu_indices(len(chosen), 1)
    shorter = np.minimum(length[ii], length[jj])
    longer = np.maximum(length[ii], length[jj])
    bound = 2 * shorter - 2 * (longer - shorter)

    fam_seqs = [seqs[k] for k in family]
    fam_edges = kestravin.edges(fam_seqs, cutoff, threads=threads, identity=identity)
    numbers = kestravin.families(fam_edges, len(fam_seqs))
    sizes = np.bincount(numbers) if len(numbers) else np.zeros(0, np.int64)

    summary = {
        "lines": len(seqs),
        "sample": picked,
        "shuffled": shuffled,
        "family_lines": family,
        "pairs": int(len(best)),
        "above": int((best >= cutoff).sum()),
        "shuffled_above": int((bg_best >= cutoff).sum()),
        "families": int(len(sizes)),
        "family_sizes": sizes,
        "edges": int(len(fam_edges)),
        "panels": ["scores", "families"] + (["identity"] if identity else []),
    }

    plt.rcParams["svg.fonttype"] = "none"  # text stays text in an SVG
    panels = 3 if identity else 2
    fig = plt.figure(figsize=(5.2 * panels, 5.2), layout="constrained")
    grid = fig.add_gridspec(1, panels)
    classes = _length_classes(shorter)
    score_grid = grid[0, 0].subgridspec(len(classes) - 1, 1, hspace=0)
    low = int(min(best.min(initial=cutoff), bg_best.min(initial=cutoff), cutoff))
    high = int(max(best.max(initial=cutoff), bg_best.max(initial=cutoff), cutoff)) + 1
    bins = np.linspace(low, high, 60)
    share = summary["above"] / summary["pairs"] if summary["pairs"] else 0.0
    bg_share = summary["shuffled_above"] / summary["pairs"] if summary["pairs"] else 0.0
    for c in range(len(classes) - 1):
        ax = fig.add_subplot(score_grid[c, 0])
        sel = (shorter >= classes[c]) & (shorter < classes[c + 1])
        ax.hist(best[sel], bins=bins, color="tab:blue", alpha=0.7, label="pairs")
        ax.hist(bg_best[sel], bins=bins, histtype="step", color="black", label="shuffled")
        ax.axvline(cutoff, color="tab:red")
        top = bound[sel].max(initial=low)
        ax.axvline(top, color="gray", linestyle=":", label="best possible")
        ax.text(0.99, 0.92, "shorter line %d-%d bp:\n%.1f%% reach it (shuffled %.1f%%)"
                % (classes[c], classes[c + 1] - 1, 100 * (best[sel] >= cutoff).mean() if sel.any() else 0,
                   100 * (bg_best[sel] >= cutoff).mean() if sel.any() else 0),
                transform=ax.transAxes, ha="right", va="top", fontsize=7,
                bbox=dict(facecolor="white", alpha=0.8, edgecolor="none"))
        # Pairs of one family are few among all pairs: a log scale shows them
        # above the background.
        ax.set_yscale("log")
        ax.set_ylabel("pairs", fontsize=7)
        ax.tick_params(labelsize=7)
        if c == 0:
            ax.set_title("Scores of %d sampled pairs: %.1f%% reach %d (shuffled %.1f%%)"
                         % (summary["pairs"], 100 * share, cutoff, 100 * bg_share), fontsize=9)
            ax.legend(fontsize=7, loc="upper left")
        if c < len(classes) - 2:
            ax.tick_params(labelbottom=False)
        else:
            ax.set_xlabel("score (better strand)")

    ax = fig.add_subplot(grid[0, 1])
    if len(sizes):
        size_values, counts = np.unique(sizes, return_counts=True)
        ax.vlines(size_values, 0.7, counts, color="tab:green")
        ax.plot(size_values, counts, "o", color="tab:green", markersize=4)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_ylim(0.7, counts.max() * 1.5)
    ax.set_xlabel("family size (lines)")
    ax.set_ylabel("families")
    ax.set_title("Families at cut-off %d: %d of %d lines%s\n%d families, %d singletons, largest %d"
                 % (cutoff, len(fam_seqs), len(seqs), "" if len(fam_seqs) == len(seqs) else " drawn",
                    len(sizes), int((sizes == 1).sum()), int(sizes.max(initial=0))), fontsize=9)

    if identity:
        ax = fig.add_subplot(grid[0, 2])
        cov, ident = fam_edges["coverage"], fam_edges["identity"]
        # The pairs the rule keeps, as a filtered run judges them: on each
        # strand that reaches the cut-off, not only the edge's.
        box = dict(min_identity="0.8", min_coverage="0.8")
        summary["box"] = int(len(kestravin.edges(fam_seqs, cutoff, threads=threads, **box)))
        summary["rule"] = int(len(kestravin.edges(fam_seqs, cutoff, threads=threads, min_aligned=80, **box)))
        if len(fam_edges):
            h = ax.hist2d(cov, ident, bins=50, range=[[0, 1], [0, 1]], cmap="viridis", cmin=1,
                          norm=matplotlib.colors.LogNorm())
            fig.colorbar(h[3], ax=ax, label="edges")
        ax.add_patch(matplotlib.patches.Rectangle((0.8, 0.8), 0.2, 0.2, fill=False, edgecolor="tab:red", lw=1.5))
        ax.set_xlim(0, 1)
        ax.set_ylim(0, 1)
        ax.set_xlabel("coverage")
        ax.set_ylabel("identity")
        ax.set_title("Identity x coverage of %d edges\n%d pairs in the 80-80 box, %d also with 80 aligned columns"
                     % (len(fam_edges), summary["box"], summary["rule"]), fontsize=9)
    fig.savefig(output)
    plt.close(fig)
    return summary


def main(argv):
    import argparse

    parser = argparse.ArgumentParser(prog="python3 -m kestravin plot",
                                     description="A picture of a list's scores, for choosing the cut-off.")
    parser.add_argument("list", help="the TIR list, as the command line takes it")
    parser.add_argument("--cutoff", type=int, default=5, help="the cut-off to mark (default 5)")
    parser.add_argument("--identity", action="store_true", help="add the identity x coverage panel")
    parser.add_argument("--lines", type=int, default=500,
                        help="lines drawn for the score sample; their pairs are scored (default 500)")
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
    try:
        s = make(args.list, args.output, args.cutoff, args.identity, args.lines, args.family_lines, args.seed,
                 args.threads)
    except (OSError, ValueError) as e:
        # The system's errors name the file: said as the command line says
        # them of a library.
        print("can't read %s: %s" % (e.filename, e.strerror) if getattr(e, "filename", None) else e)
        return 1
    print("%d of %d sampled pairs (%.1f%%) reach %d, %d of the shuffled (%.1f%%); %d families of %d lines"
          % (s["above"], s["pairs"], 100 * s["above"] / max(s["pairs"], 1), args.cutoff, s["shuffled_above"],
             100 * s["shuffled_above"] / max(s["pairs"], 1), s["families"], len(s["family_lines"])))
    return 0
