"""python3 -m kestravin plot: every panel rendered headless, the files
well-formed, and the counts the picture states equal to the command line's
on the very lines it drew."""

import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

import numpy as np
import pytest

import kestravin
from conftest import random_list, run_cli, write_list
from kestravin import plot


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
def family_list(tmp_path_factory):
    return write_list(tmp_path_factory.mktemp("plot") / "list.txt", random_list(71, 220, odd=False))


# (cut-off, identity, lines drawn for the scores, lines drawn for the families)
CASES = [(40, True, 60, 220), (60, False, 80, 150), (25, True, 220, 90)]


@pytest.mark.parametrize("cutoff,identity,lines,family_lines", CASES)
def test_counts_equal_the_cli(cli, tmp_path, family_list, cutoff, identity, lines, family_lines):
    out = tmp_path / "p.svg"
    s = plot.make(family_list, str(out), cutoff, identity, lines, family_lines, seed=5, threads=2)
    seqs = kestravin.read(family_list)[1]
    assert s["panels"] == ["scores", "families"] + (["identity"] if identity else [])
    # The score sample: every pair of the lines drawn, and their shuffles.
    drawn = write_list(tmp_path / "drawn.txt", [seqs[k] for k in s["sample"]])
    assert s["pairs"] == len(s["sample"]) * (len(s["sample"]) - 1) // 2
    assert s["above"] == run_cli(cli, [drawn, cutoff], tmp_path).count(b"\n")
    shuffled = write_list(tmp_path / "shuffled.txt", s["shuffled"])
    assert s["shuffled_above"] == run_cli(cli, [shuffled, cutoff], tmp_path).count(b"\n")
    for k, line in zip(s["sample"], s["shuffled"]):
        assert sorted(line) == sorted(seqs[k])
    # The families of the lines drawn for them.
    fam_list = write_list(tmp_path / "fam.txt", [seqs[k] for k in s["family_lines"]])
    fam = tmp_path / "families"
    edges = run_cli(cli, ["--families", fam, fam_list, cutoff], tmp_path)
    assert s["edges"] == edges.count(b"\n")
    numbers = [int(line.split("\t")[1]) for line in fam.read_text().splitlines()]
    assert s["family_sizes"].tolist() == np.bincount(numbers).tolist()
    if identity:
        box = ["--min-identity", "0.8", "--min-coverage", "0.8"]
        assert s["box"] == run_cli(cli, box + [fam_list, cutoff], tmp_path).count(b"\n")
        assert s["rule"] == run_cli(cli, box + ["--min-aligned", "80", fam_list, cutoff], tmp_path).count(b"\n")
    texts = svg_texts(out)
    assert "Scores of %d sampled pairs" % s["pairs"] in texts
    assert "Families at cut-off %d" % cutoff in texts
    assert ("80-80 box" in texts) == identity


def test_pair_scores_are_both_strands(family_list):
    # Every pair's two scores, from the engine at a floor below any score,
    # against the plain reference behind score().
    seqs = kestravin.read(family_list)[1][:40]
    i, j, same, diff = plot.pair_scores(seqs, threads=2)
    assert len(i) == 40 * 39 // 2
    for a, b, s, d in zip(i.tolist(), j.tolist(), same.tolist(), diff.tolist()):
        assert kestravin.score(seqs[a], seqs[b]) == (s, d)


def test_command_line_writes_png_and_svg(tmp_path, family_list):
    env = dict(os.environ, MPLBACKEND="", DISPLAY="")  # no display, whatever the caller had
    for name in ("p.png", "p.svg"):
        out = tmp_path / name
        done = subprocess.run([sys.executable, "-m", "kestravin", "plot", family_list, "--cutoff", "40",
                               "--identity", "--lines", "50", "-o", str(out)], capture_output=True, text=True,
                              env=env)
        assert done.returncode == 0, done.stderr
        assert "sampled pairs" in done.stdout
        if name.endswith(".png"):
            check_png(out)
        else:
            assert "80-80 box" in svg_texts(out)
    bad = subprocess.run([sys.executable, "-m", "kestravin", "plot", str(tmp_path / "missing"), "-o",
                          str(tmp_path / "x.png")], capture_output=True, text=True)
    assert bad.returncode == 1 and bad.stdout == "can't read %s: No such file or directory\n" % (tmp_path / "missing")
