"""edges(), read(), score() and families() against the command line's
bytes: the README's lists and seeded random ones, square and against a
library, with and without the figures, the filters and --best."""

import bz2
import errno
import gzip
import re
import warnings
import lzma
import os
import shutil
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import kestravin
from conftest import TOP, cli_message, edge_lines, random_list, readme_blocks, run_cli, write_list


def readme_list(tmp_path, tag, name):
    path = tmp_path / name
    path.write_text(readme_blocks(tag)[name])
    return str(path)


def lists(tmp_path, which):
    """A list (or library) of the case table by its name."""
    if which == "tir_list":
        return os.path.join(TOP, "examples", "tir_list.dat")
    if which in ("tirs.fa", "rules.fa"):
        return readme_list(tmp_path, "example", which)
    if which in ("library.fa", "candidates.fa"):
        return readme_list(tmp_path, "against", which)
    kind, seed, lines = which.split(":")  # random:SEED:LINES or fasta:SEED:LINES
    return write_list(tmp_path / (which.replace(":", "_") + ".txt"), random_list(int(seed), int(lines)),
                      fasta=kind == "fasta")


# (list, library or None, cut-off, options as the CLI takes them)
CASES = [
    ("tir_list", None, 60, []),
    ("tir_list", None, 5, ["--identity"]),
    ("tirs.fa", None, 40, []),
    ("tirs.fa", None, -1000, ["--identity"]),
    ("rules.fa", None, 100, ["--identity"]),
    ("rules.fa", None, 100, ["--identity", "--min-identity", "0.8", "--min-aligned", "80", "--min-coverage", "0.8"]),
    ("rules.fa", None, 100, ["--min-identity", "0.8"]),
    ("candidates.fa", "library.fa", 40, []),
    ("candidates.fa", "library.fa", 40, ["--best", "1"]),
    ("candidates.fa", "library.fa", -50, ["--best", "2", "--identity"]),
    ("random:1:300", None, 5, []),
    ("random:2:250", None, 30, ["--identity"]),
    ("fasta:3:200", None, 20, ["--identity", "--min-identity", "0.7", "--min-coverage", ".5"]),
    ("random:4:200", None, 40, ["--min-aligned", "40"]),
    ("random:5:120", "random:6:90", 10, []),
    ("random:7:150", "fasta:8:60", 25, ["--identity"]),
    ("random:9:150", "random:10:80", 0, ["--best", "3"]),
    ("random:11:100", "random:12:100", 30, ["--best", "2", "--identity", "--min-identity", "0.6"]),
    ("random:13:200", None, 30, ["--strand", "best"]),
    ("rules.fa", None, 30, ["--strand", "best", "--identity", "--min-identity", "0.8", "--min-coverage", "0.8"]),
    ("random:14:120", "random:15:100", 20, ["--strand", "best", "--best", "2", "--min-identity", "0.6"]),
    ("random:13:150", None, 30, ["--ends", "free", "--identity", "--min-coverage", "0.5"]),
    ("random:14:100", "random:15:80", 20, ["--ends", "free", "--best", "2", "--identity"]),
]


def keywords(options):
    """The CLI's options as edges()'s keywords."""
    kw, k = {}, 0
    while k < len(options):
        name = options[k].lstrip("-").replace("-", "_")
        if name == "identity":
            kw["identity"] = True
            k += 1
            continue
        value = options[k + 1]
        kw[name] = int(value) if name in ("best", "min_aligned") else value
        k += 2
    return kw


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("case", CASES, ids=lambda c: "-".join([c[0], str(c[1]), str(c[2])] + c[3]))
def test_edges_equal_the_cli(cli, tmp_path, case, threads):
    which, library, cutoff, options = case
    path = lists(tmp_path, which)
    args = list(options) + (["--against", lists(tmp_path, library)] if library else [])
    expected = run_cli(cli, args + [path, cutoff], tmp_path)
    kw = keywords(options)
    against = lists(tmp_path, library) if library else None
    got = kestravin.edges(path, cutoff, threads=threads, against=against, **kw)
    rows = [len(s) for s in kestravin.read(path)[1]]
    targets = [len(s) for s in kestravin.read(against)[1]] if against else rows
    assert edge_lines(got, rows, targets, kw.get("ends", "global")) == expected
    # The same from the sequences themselves.
    seqs = kestravin.read(path)[1]
    lib = kestravin.read(against)[1] if against else None
    again = kestravin.edges(seqs, cutoff, threads=threads, against=lib, **kw)
    assert np.array_equal(again, got)
    # Written back by the module: the command line's bytes, figures and all.
    kestravin.write_edges(got, tmp_path / "written")
    assert (tmp_path / "written").read_bytes() == expected


def compressed(path, tmp_path):
    data = open(path, "rb").read()
    out = {"plain": path}
    for name, pack in (("gz", gzip.compress), ("xz", lzma.compress), ("bz2", bz2.compress)):
        p = tmp_path / ("list." + name)
        p.write_bytes(pack(data))
        out[name] = str(p)
    if shutil.which("zstd"):
        p = tmp_path / "list.zst"
        subprocess.run(["zstd", "-q", "-o", str(p), path], check=True)
        out["zst"] = str(p)
    return out


@pytest.mark.parametrize("fasta", [False, True])
def test_read_every_format(cli, tmp_path, fasta):
    seqs = random_list(21, 80)
    path = write_list(tmp_path / "list.txt", seqs, fasta=fasta)
    # The node table says what the CLI read: index, name and length.
    nodes = tmp_path / "nodes"
    run_cli(cli, ["--nodes", nodes, path, 5], tmp_path)
    table = [line.split("\t") for line in nodes.read_text().splitlines()]
    base = kestravin.edges(path, 5)
    for form, p in compressed(path, tmp_path).items():
        names, got = kestravin.read(p)
        assert [len(s) for s in got] == [int(t[2]) for t in table], form
        if fasta:
            assert names == [t[1] for t in table]
        else:
            assert names is None
        # Sequences as the scorer sees them.
        assert got == [s.upper().translate(str.maketrans("RY", "NN")) for s in seqs], form
        assert np.array_equal(kestravin.edges(p, 5), base), form


def test_score_is_both_strands(cli, tmp_path):
    # The edge list writes the same strand's score whenever it reaches the
    # cut-off: one cut-off at it shows it, one just above shows the other.
    seqs = random_list(31, 60)
    for k in range(0, 60, 2):
        a, b = seqs[k], seqs[k + 1]
        same, diff = kestravin.score(a, b)
        path = write_list(tmp_path / "pair.txt", [a, b])
        assert run_cli(cli, [path, same], tmp_path) == b"0\t1\t%d\tSameStrand\n" % same
        above = run_cli(cli, [path, same + 1], tmp_path)
        assert above == (b"0\t1\t%d\tDiffStrand\n" % diff if diff > same else b"")
        assert kestravin.score(b, a) == (same, diff)


@pytest.mark.parametrize("which,cutoff", [("tir_list", 60), ("random:41:400", 40), ("tirs.fa", 40)])
def test_families_equal_the_cli(cli, tmp_path, which, cutoff):
    path = lists(tmp_path, which)
    fam = tmp_path / "families"
    run_cli(cli, ["--families", fam, path, cutoff], tmp_path)
    n = len(kestravin.read(path)[1])
    got = kestravin.families(kestravin.edges(path, cutoff), n)
    expected = [int(line.split("\t")[1]) for line in fam.read_text().splitlines()]
    assert got.tolist() == expected


# Bad input: the options and lists the CLI refuses, with its message.
BAD = [
    ({"best": 0, "against": "LIB"}, ["--against", "LIB", "--best", "0"]),
    ({"best": 2}, ["--best", "2"]),
    ({"min_identity": "1.5"}, ["--min-identity", "1.5"]),
    ({"min_coverage": "-0.1"}, ["--min-coverage", "-0.1"]),
    ({"min_identity": 1e-05}, ["--min-identity", "1e-05"]),
    ({"min_aligned": -3}, ["--min-aligned", "-3"]),
    ({"strand": "both"}, ["--strand", "both"]),
    ({"ends": "local"}, ["--ends", "local"]),
    ({"threads": -1}, ["-t", "-1"]),
    ({"threads": 100000}, ["-t", "100000"]),
]


@pytest.mark.parametrize("kw,options", BAD, ids=lambda v: str(v))
def test_bad_options_say_what_the_cli_says(cli, tmp_path, kw, options):
    path = lists(tmp_path, "tirs.fa")
    lib = lists(tmp_path, "library.fa")
    kw = {k: (lib if v == "LIB" else v) for k, v in kw.items()}
    options = [lib if o == "LIB" else o for o in options]
    with pytest.raises(ValueError) as raised:
        kestravin.edges(path, 5, **kw)
    assert str(raised.value) == cli_message(cli, options + [path, str(tmp_path / "e"), "5"])


# A cut-off that is no int, or that the 32 bits of the command line's cannot
# hold, in one sentence (not the binding's list of signatures).
BAD_CUTOFFS = [
    ("abc", TypeError, "cutoff must be an int, not str"),
    (60.5, TypeError, "cutoff must be an int, not float"),
    (None, TypeError, "cutoff must be an int, not NoneType"),
    (np.float64(60), TypeError, "cutoff must be an int, not float64"),
    (2**40, ValueError, "cutoff 1099511627776 is outside the 32-bit range of a cut-off (-2147483648 to 2147483647)"),
    (2**31, ValueError, "cutoff 2147483648 is outside the 32-bit range of a cut-off (-2147483648 to 2147483647)"),
    (-2**31 - 1, ValueError, "cutoff -2147483649 is outside the 32-bit range of a cut-off (-2147483648 to 2147483647)"),
    (2**100, ValueError, "cutoff %d is outside the 32-bit range of a cut-off (-2147483648 to 2147483647)" % 2**100),
]


@pytest.mark.parametrize("cutoff,error,says", BAD_CUTOFFS, ids=lambda v: repr(v))
def test_a_cutoff_that_is_no_32_bit_int_says_so(cutoff, error, says):
    with pytest.raises(error) as raised:
        kestravin.edges(["ACGT", "ACGT"], cutoff)
    assert str(raised.value) == says


def test_a_cutoff_of_any_int_type_in_range_is_the_cli_s(cli, tmp_path):
    path = lists(tmp_path, "tir_list")
    for cutoff, as_cli in [(np.int64(60), "60"), (np.int32(-5), "-5"), (2**31 - 1, "2147483647"),
                           (-2**31, "-2147483648")]:
        expected = run_cli(cli, [path, as_cli], tmp_path)
        assert edge_lines(kestravin.edges(path, cutoff)) == expected, cutoff


def test_bad_lists_say_what_the_cli_says(cli, tmp_path):
    good = lists(tmp_path, "tirs.fa")
    broken = tmp_path / "broken.gz"
    broken.write_bytes(gzip.compress(b"ACGT\n" * 1000)[:40])
    # A stream that cannot be decoded: OSError with the CLI's message, which
    # names the file.
    for path, kw in [(str(broken), {}), (good, {"against": str(broken)})]:
        args = (["--against", kw["against"]] if kw else []) + [path, str(tmp_path / "e"), "5"]
        with pytest.raises(OSError) as raised:
            kestravin.edges(path, 5, **kw)
        assert str(raised.value) == cli_message(cli, args)
        assert raised.value.errno is None and str(broken) in str(raised.value)
    # A file that cannot be opened or read: the system's error, its class,
    # errno and the file's name, for the list, the library and read().
    missing, folder = str(tmp_path / "missing"), str(tmp_path)
    for call, name, kind, number in [
        (lambda: kestravin.edges(missing, 5), missing, FileNotFoundError, errno.ENOENT),
        (lambda: kestravin.edges(good, 5, against=missing), missing, FileNotFoundError, errno.ENOENT),
        (lambda: kestravin.read(missing), missing, FileNotFoundError, errno.ENOENT),
        (lambda: kestravin.edges(folder, 5), folder, IsADirectoryError, errno.EISDIR),
    ]:
        with pytest.raises(kind) as raised:
            call()
        assert raised.value.errno == number and raised.value.filename == name
        assert str(raised.value) == "[Errno %d] %s: %r" % (number, os.strerror(number), name)
    with pytest.raises(TypeError):
        kestravin.edges([b"ACGT", 7], 5)
    with pytest.raises(ValueError):
        kestravin.families(np.array([(0, 9, 1, b"+")], dtype=kestravin.EDGE_DTYPE), 3)


def test_a_filter_no_pair_can_pass_warns_with_the_cli_note(cli, tmp_path, capfd):
    # The note the command line prints comes as a UserWarning, and the
    # module itself writes nothing to the process's output or error.
    path = lists(tmp_path, "tirs.fa")
    done = subprocess.run([cli, "-q", "--min-aligned", "100000", path, str(tmp_path / "e"), "5"],
                          capture_output=True, text=True)
    assert done.returncode == 0 and done.stdout.startswith("note: "), done.stdout + done.stderr
    capfd.readouterr()
    with pytest.warns(UserWarning) as warned:
        e = kestravin.edges(path, 5, min_aligned=100000)
    assert len(e) == 0
    assert [str(w.message) + "\n" for w in warned] == [done.stdout]
    assert capfd.readouterr() == ("", "")


# Bytes that are not bases: the CLI's note as a UserWarning, the same
# edges; strict=True raises ValueError with the CLI's refusal.
def test_bytes_that_are_not_bases_warn_or_refuse(cli, tmp_path):
    odd = tmp_path / "odd.tsv"
    odd.write_text("tir_1\tACGTACGTAAGG\ntir_2\tACGTACGTAAGC\nACGTACGTAAGG\n")
    clean = lists(tmp_path, "tirs.fa")
    for path, kw, args in [(str(odd), {}, []), (clean, {"against": str(odd)}, ["--against", str(odd)])]:
        done = subprocess.run([cli] + args + [path, str(tmp_path / "e"), "5"], capture_output=True, text=True)
        assert done.returncode == 0 and "looks like a table (a tab in 2 lines)" in done.stdout, done.stdout
        with pytest.warns(UserWarning) as warned:
            e = kestravin.edges(path, 5, **kw)
        assert [str(w.message) + "\n" for w in warned] == [done.stdout]
        kestravin.write_edges(e, tmp_path / "w")
        assert (tmp_path / "w").read_bytes() == (tmp_path / "e").read_bytes()
        with pytest.raises(ValueError) as raised:
            kestravin.edges(path, 5, strict=True, **kw)
        assert str(raised.value) == cli_message(cli, ["--strict"] + args + [path, str(tmp_path / "e2"), "5"])
        assert str(raised.value) == "can't read %s: line 1, byte 2 is 'i', which is not a base (--strict)" % odd
    with pytest.warns(UserWarning, match="2 lines hold bytes that are not bases"):
        kestravin.read(str(odd))
    with pytest.raises(ValueError, match="which is not a base"):
        kestravin.read(str(odd), strict=True)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a clean list says nothing
        kestravin.edges(clean, 5, strict=True)
        kestravin.edges(["ACGTRYN", b"acgtu"], 5, against=["ACGT"], strict=True)
    # Sequences given in memory, as the lines of a list.
    with pytest.warns(UserWarning) as warned:
        kestravin.edges(["ACGTACGT", "ACGTXXGT"], 5, against=[b"AC GT"])
    assert [str(w.message) for w in warned] == [
        "note: the sequences given: 1 line holds bytes that are not bases ('X'), the first on line 2 (node 1); "
        "they score as unknown bases",
        "note: the library given: 1 line holds bytes that are not bases (' '), the first on line 1 (record 0); "
        "they score as unknown bases"]
    with pytest.raises(ValueError, match=r"^can't read the sequences given: line 2, byte 5 is 'X', which is not a "
                                         r"base \(--strict\)$"):
        kestravin.edges(["ACGTACGT", "ACGTXXGT"], 5, strict=True)


def test_max_edges_stops_the_run_past_the_limit():
    seqs = random_list(53, 400, odd=False)
    full = kestravin.edges(seqs, 5, threads=2)
    assert len(full) > 1000
    assert np.array_equal(kestravin.edges(seqs, 5, threads=2, max_edges=len(full)), full)
    for threads in (1, 3):
        with pytest.raises(MemoryError) as raised:
            kestravin.edges(seqs, 5, threads=threads, max_edges=1000)
        m = re.fullmatch(r"more edges than max_edges=1000: (\d+) found when the run was stopped "
                         r"\(raise the cut-off, or max_edges\)", str(raised.value))
        assert m and 1000 < int(m.group(1)) <= len(full), str(raised.value)
    with pytest.raises(MemoryError, match="max_edges=%d: %d found" % (len(full) - 1, len(full))):
        kestravin.edges(seqs, 5, threads=1, max_edges=len(full) - 1)
    with pytest.raises(TypeError):
        kestravin.edges(seqs, 5, max_edges="10")
    with pytest.raises(ValueError):
        kestravin.edges(seqs, 5, max_edges=-1)


def test_progress_true_prints_the_cli_line(capfd):
    seqs = random_list(54, 3000, odd=False)
    capfd.readouterr()
    kestravin.edges(seqs, 5, threads=1, progress=True)
    err = capfd.readouterr().err
    total = 3000 * 2999 // 2
    shown = "4.5M"  # count_text(4498500)
    assert total == 4498500
    lines = err.split("\r")
    assert err.endswith("\n") and lines[0] == "", repr(err[-300:])
    pattern = (r"[0-9.]+[kM]?/%s pairs \([0-9.]+%%\), [0-9.]+[kMG]? pairs/s, ([0-9]+:)?[0-9]+:[0-9]{2} left *" % shown)
    for line in lines[1:-1]:
        assert re.fullmatch(pattern, line), repr(line)
    assert re.fullmatch(r"%s/%s pairs \(100\.0%%\), [0-9.]+[kMG]? pairs/s, 0:00 left *\n" % (shown, shown), lines[-1]), \
        repr(lines[-1])


def test_write_edges_rounds_as_the_cli_does(cli, tmp_path):
    # 25 matches of 32 columns: identity 0.78125, a half, which the edge
    # list rounds up; Python's own format rounds it to even.
    path = tmp_path / "half.dat"
    path.write_text("A" * 32 + "\n" + "A" * 25 + "C" * 7 + "\n")
    expected = run_cli(cli, ["--identity", str(path), 0], tmp_path)
    e = kestravin.edges(str(path), 0, identity=True)
    assert e["identity"][0] == 25 / 32 and f"{25 / 32:.4f}" == "0.7812"
    kestravin.write_edges(e, tmp_path / "written")
    assert (tmp_path / "written").read_bytes() == expected
    assert expected.split(b"\t")[-2] == b"0.7813"
    # A selection of the array, and an empty one, as the CLI's lines.
    seqs = random_list(55, 200)
    e = kestravin.edges(seqs, 30, identity=True)
    part = e[(e["score"] % 2 == 0) & (e["coverage"] > 0.5)]
    kestravin.write_edges(part, tmp_path / "part")
    rows = [len(s) for s in seqs]
    assert (tmp_path / "part").read_bytes() == edge_lines(part, rows, rows)
    kestravin.write_edges(e[:0], tmp_path / "none")
    assert (tmp_path / "none").read_bytes() == b""
    with pytest.raises(TypeError):
        kestravin.write_edges(np.zeros(3), tmp_path / "bad")


def test_progress_reaches_every_pair(tmp_path):
    seqs = random_list(51, 300, odd=False)
    seen = []
    kestravin.edges(seqs, 5, threads=2, progress=lambda done, total: seen.append((done, total)))
    total = 300 * 299 // 2
    assert seen[-1] == (total, total)
    assert all(d <= t == total for d, t in seen)
    assert [d for d, _ in seen] == sorted(d for d, _ in seen)

    def stop(done, total):
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        kestravin.edges(random_list(52, 2000, odd=False), 5, threads=2, progress=stop)


def test_other_threads_run_while_edges_scores():
    # This thread ticks every 10 ms for as long as it can take the GIL; the
    # run's thread notes the ticks before and after edges(). Had the run
    # kept the GIL while scoring (about a second here), no tick would fall
    # inside it.
    seqs = random_list(81, 12000, odd=False)
    ticks, marks = [0], []

    def run():
        marks.append(ticks[0])
        kestravin.edges(seqs, 5, threads=2)
        marks.append(ticks[0])

    t = threading.Thread(target=run)
    t.start()
    while t.is_alive():
        time.sleep(0.01)
        ticks[0] += 1
    t.join()
    print("%d ticks of 10 ms inside edges()" % (marks[1] - marks[0]))
    assert marks[1] - marks[0] >= 10


def test_interrupt_raises_keyboard_interrupt(tmp_path):
    """SIGINT during a long run: KeyboardInterrupt, the workers stopped,
    and the interpreter goes on. In a child, so that the signal is its own;
    the time from the signal to the exception is printed, not asserted."""
    script = r"""
import os, signal, threading, time, sys
sys.path[:0] = %r
import kestravin
from conftest import random_list
seqs = random_list(61, 30000, odd=False)
sent = []
def interrupt():
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Timer(1.0, interrupt).start()
try:
    kestravin.edges(seqs, 5, threads=2)
    print("finished")
except KeyboardInterrupt:
    print("interrupted %%.3f s after the signal" %% (time.monotonic() - sent[0]))
print(len(kestravin.edges(seqs[:50], 5)) > 0)
print(threading.active_count())
""" % ([os.path.dirname(__file__)] + [p for p in os.environ.get("PYTHONPATH", "").split(":") if p],)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    print(lines[0])
    assert lines[0].startswith("interrupted")
    assert lines[1:] == ["True", "1"]
