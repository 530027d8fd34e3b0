"""python3 -m kestravin plot: the shares of shuffled pairs passing each
threshold and the suggestion equal to what the command line's filtered runs
give on the very lines drawn; the figure's panels each with labelled axes,
drawn in fractions, with the curve and the suggestion; the family sizes'
log axis labelled in numbers; the files well-formed."""

import os
import random
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

import numpy as np
import pytest

import kestravin
from conftest import mutated, random_list, run_cli, write_list
from kestravin import plot

# The end rules to check: the default, and the overlap when the module has it.
ENDS = [None] + (["free"] if "ends" in plot.modes() else [])


def check_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    length, kind = struct.unpack(">I4s", data[8:16])
    assert kind == b"IHDR" and length == 13
    width, height = struct.unpack(">II", data[16:24])
    assert width > 0 and height > 0
    assert struct.unpack(">I", data[29:33])[0] == zlib.crc32(data[12:29])
    assert data[-8:-4] == b"IEND"


def svg_texts(path):
    root = ET.parse(path).getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    return " ".join(t.text or "" for t in root.iter("{http://www.w3.org/2000/svg}text"))


@pytest.fixture(scope="module")
def mixed_list(tmp_path_factory):
    # Families and unrelated lines of 20 to 700 bases (every class), with
    # an empty line, lower case, N and a line six times as long.
    return write_list(tmp_path_factory.mktemp("plot") / "list.txt", random_list(71, 240, 20, 700))


@pytest.fixture(scope="module")
def short_list(tmp_path_factory):
    # TIRs of 27-33 bases, as the picture's users had them: a family of 15
    # close copies (so that family sizes reach 10), smaller ones, unrelated lines.
    rng = random.Random(3)
    root = "".join(rng.choice("ACGT") for _ in range(30))
    seqs = [mutated(rng, root, 0.04) for _ in range(15)] + random_list(5, 150, 27, 33, odd=False)
    rng.shuffle(seqs)
    return write_list(tmp_path_factory.mktemp("short") / "short.txt", seqs)


def class_counts(edges, lengths):
    """Edges of an edge list's bytes, counted by the pair's length class."""
    counts = np.zeros(len(plot.CLASS_BOUNDS) + 1, np.int64)
    for line in edges.decode().splitlines():
        i, j = (int(x) for x in line.split("\t")[:2])
        counts[plot.length_class(min(lengths[i], lengths[j]))] += 1
    return counts


@pytest.mark.parametrize("ends", ENDS)
@pytest.mark.parametrize("cutoff", [0, 30])
def test_suggestion_equals_the_cli(cli, tmp_path, mixed_list, cutoff, ends):
    # The command line run on the shuffled lines the picture drew (and on
    # the lines themselves), with the filters at a threshold of the grid:
    # its edges counted by class are the curve's point there, and the least
    # threshold where under 0.1% of a class's pairs are edges is that
    # class's suggestion.
    mode = ["-t", "2"] + ([] if ends is None else ["--ends", ends])
    s = plot.compute(mixed_list, cutoff, lines=90, family_lines=200, seed=5, threads=2, ends=ends)
    seqs = kestravin.read(mixed_list)[1]
    assert len(s["classes"]) >= 3
    assert sum(c["pairs"] for c in s["classes"]) == s["pairs"] == 90 * 89 // 2
    for k, line in zip(s["sample"], s["shuffled"]):
        assert sorted(line) == sorted(seqs[k])
    # Every tenth threshold, and for the shuffled lines each side of every
    # class's suggestion and of its least threshold that none passes: a
    # pair that passes a threshold passes every lower one, so the two sides
    # fix the least threshold.
    sides = {round(t * 100) + d for c in s["classes"] for t in (c["suggestion"], c["clear"]) if t is not None
             for d in (-1, 0)}
    tenths = set(range(0, 101, 10))
    for name, lines, key, picked in [("shuffled", s["shuffled"], "shuffled_passing", sorted(tenths | sides)),
                                     ("drawn", [seqs[k] for k in s["sample"]], "passing", sorted(tenths))]:
        path = write_list(tmp_path / (name + ".txt"), lines)
        lengths = [len(x) for x in lines]
        by_t = {k: class_counts(run_cli(cli, mode + ["--min-identity", "%.2f" % plot.GRID[k], "--min-coverage",
                                                     "%.2f" % plot.GRID[k], path, cutoff], tmp_path), lengths)
                for k in picked if k >= 0}
        for c in s["classes"]:
            assert {k: c[key][k] for k in by_t} == {k: n[c["class"]] for k, n in by_t.items()}, (name, c["class"])
            if key == "shuffled_passing":
                for t, under in [(c["suggestion"], lambda n: n * 1000 < c["pairs"]), (c["clear"], lambda n: n == 0)]:
                    # Under 0.1% (none) at t, and not at the threshold below.
                    assert t is not None, "no suggestion on this list"
                    k = round(t * 100)
                    assert under(by_t[k][c["class"]])
                    assert k == 0 or not under(by_t[k - 1][c["class"]])
    # The list's own pairs by class, which the chance edges are reckoned on.
    every = [len(x) for x in seqs]
    by_class = np.bincount([plot.length_class(min(every[a], every[b])) for a in range(len(every))
                            for b in range(a + 1, len(every))], minlength=len(plot.CLASS_BOUNDS) + 1)
    assert [c["list_pairs"] for c in s["classes"]] == [by_class[c["class"]] for c in s["classes"]]
    found = [c["suggestion"] for c in s["classes"]]
    assert s["suggestion"] == (max(found) if None not in found else None)
    # The families: the command line's at the suggestion.
    fam_list = write_list(tmp_path / "fam.txt", [seqs[k] for k in s["family_lines"]])
    fam = tmp_path / "families"
    rule = ["--min-identity", "%.2f" % s["threshold"], "--min-coverage", "%.2f" % s["threshold"]]
    edges = run_cli(cli, mode + rule + ["--families", fam, fam_list, cutoff], tmp_path)
    assert s["edges"] == edges.count(b"\n")
    numbers = [int(line.split("\t")[1]) for line in fam.read_text().splitlines()]
    assert s["family_sizes"].tolist() == np.bincount(numbers).tolist()


def test_pair_figures_are_both_strands(mixed_list):
    # Each pair's two strands, from the engine at a floor below any score,
    # against score() and a run of the pair alone (the opposite strand as
    # the same strand of one line against the other's reverse complement).
    seqs = kestravin.read(mixed_list)[1][:30]
    i, j, same, opposite = plot.pair_figures(seqs, threads=2)
    assert len(i) == 30 * 29 // 2
    for a, b, sa, op in zip(i.tolist(), j.tolist(), same, opposite):
        assert kestravin.score(seqs[a], seqs[b]) == (sa["score"], op["score"])
        alone = kestravin.edges([seqs[a]], -10 ** 6, identity=True, against=[plot._revcomp(seqs[b])])
        assert alone[0].tolist()[2:] == op.tolist()[2:]


def drawn(path, **options):
    s = plot.compute(path, lines=options.pop("lines", 120), seed=2, threads=2, **options)
    fig = plot.figure(s)
    fig.canvas.draw()  # tick labels are made when the figure is drawn
    return s, fig


def panels(fig):
    return [ax for ax in fig.axes if ax.get_label() != "<colorbar>"]


def visible_labels(labels):
    return [t.get_text() for t in labels if t.get_visible() and t.get_text()]


def test_every_panel_has_its_own_labelled_axes(mixed_list):
    # The old score panels shared one x axis, labelled on the bottom one
    # only, so the upper ones were read against the wrong ticks.
    s, fig = drawn(mixed_list)
    axes = panels(fig)
    assert len(axes) == 3 * len(s["classes"]) + 1
    for ax in axes:
        assert ax.get_xlabel() and ax.get_ylabel(), ax.get_title()
        assert len(visible_labels(ax.get_xticklabels())) >= 2, ax.get_title()
        assert len(visible_labels(ax.get_yticklabels())) >= 2, ax.get_title()
        assert ax.get_shared_x_axes().get_siblings(ax) == [ax]
        assert ax.get_shared_y_axes().get_siblings(ax) == [ax]
    plot.plt.close(fig)


def test_drawn_in_fractions_with_curve_and_suggestion(short_list):
    # Scores of 27-33 bp TIRs fell in 2-3 bins of a range set by the list's
    # longest lines, with no curve and no suggestion: now each class is drawn
    # in identity and coverage, with the shuffled share passing each
    # threshold as a curve and the suggestion marked on it.
    s, fig = drawn(short_list)
    assert len(s["classes"]) == 1 and s["classes"][0]["high"] < plot.CLASS_BOUNDS[0]
    c = s["classes"][0]
    assert c["suggestion"] is not None
    axes = panels(fig)
    sampled, shuffled, curve = axes[:3]
    for ax in (sampled, shuffled):
        assert ax.get_xlim() == (0, 1) and ax.get_ylim() == (0, 1)
        assert ax.get_xlabel().startswith("coverage") and ax.get_ylabel().startswith("identity")
    counts = sampled.collections[0].get_array()
    rows = np.nonzero(np.asarray(counts.filled(0)).reshape(50, 50).sum(axis=1))[0]
    assert len(rows) >= 10, "the pairs of 27-33 bp fill %d identity bins" % len(rows)
    lines = {line.get_label(): line for line in curve.get_lines()}
    share = c["shuffled_passing"] / c["pairs"]
    assert lines["shuffled pairs"].get_xdata().tolist() == plot.GRID.tolist()
    assert np.array_equal(lines["shuffled pairs"].get_ydata(), np.where(share > 0, share, np.nan), equal_nan=True)
    t = c["suggestion"]
    assert list(lines["suggestion %.2f" % t].get_xdata()) == [t, t]
    k = round(t * 100)
    assert share[k] < 0.001 and (k == 0 or share[k - 1] >= 0.001)
    assert curve.get_yscale() == "log"
    assert "suggestion %.2f" % t in curve.get_title()
    plot.plt.close(fig)


def test_family_sizes_are_labelled_in_numbers(short_list):
    # The log axis showed only 10^0: now 1, 10 (and 2, 5, 20 where they fit).
    s, fig = drawn(short_list, threshold=0.8)
    assert s["family_sizes"].max() >= 10
    ax = panels(fig)[-1]
    assert ax.get_xlabel() == "family size (lines)" and ax.get_xscale() == "log"
    for axis, labels in [(ax.xaxis, ax.get_xticklabels()), (ax.yaxis, ax.get_yticklabels())]:
        low, high = axis.get_view_interval()
        shown = [t for t in labels if t.get_visible() and t.get_text() and low <= t.get_position()[0 if axis is
                                                                                                ax.xaxis else 1] <= high]
        assert shown
        for t in shown:
            where = t.get_position()[0 if axis is ax.xaxis else 1]
            assert t.get_text() == "%d" % round(where) and "^" not in t.get_text()
    assert {"1", "10"} <= set(visible_labels(ax.get_xticklabels()))
    plot.plt.close(fig)


def test_report_states_each_suggestion(short_list):
    s = plot.compute(short_list, lines=80, seed=2, threads=2)
    said = plot.report(s)
    assert len(said) == len(s["classes"]) + 1
    for line, c in zip(said, s["classes"]):
        assert line.startswith("class %d-%d bp: %d pairs, suggestion %.2f (" % (c["low"], c["high"], c["pairs"],
                                                                             c["suggestion"]))
    assert said[-1].startswith("suggestion: --min-identity %.2f --min-coverage %.2f" % ((s["suggestion"],) * 2))


def test_command_line_writes_png_and_svg(tmp_path, mixed_list):
    env = dict(os.environ, MPLBACKEND="", DISPLAY="")  # no display, whatever the caller had
    for name in ("p.png", "p.svg"):
        out = tmp_path / name
        done = subprocess.run([sys.executable, "-m", "kestravin", "plot", mixed_list, "--lines", "50", "-o",
                               str(out)], capture_output=True, text=True, env=env)
        assert done.returncode == 0, done.stderr
        assert done.stdout.splitlines()[-1].startswith("suggestion: ")
        if name.endswith(".png"):
            check_png(out)
        else:
            assert "suggestion" in svg_texts(out)
    bad = subprocess.run([sys.executable, "-m", "kestravin", "plot", str(tmp_path / "missing"), "-o",
                          str(tmp_path / "x.png")], capture_output=True, text=True)
    assert bad.returncode == 1 and bad.stdout == "can't read %s: No such file or directory\n" % (tmp_path / "missing")
    if "ends" in plot.modes():
        # The rule's word is the module's to check, as the command line's.
        wrong = subprocess.run([sys.executable, "-m", "kestravin", "plot", mixed_list, "--ends", "loose", "-o",
                                str(tmp_path / "x.png")], capture_output=True, text=True)
        assert wrong.returncode == 1 and "loose" in wrong.stdout
