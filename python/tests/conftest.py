"""What the module's tests share: the command line to compare with, the
README's lists, seeded random lists, and the edge list written from an
array the way the command line writes it."""

import os
import random
import re
import subprocess

import pytest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def cli_path():
    path = os.environ.get("KESTRAVIN_CLI", os.path.join(TOP, "build", "Kestravin"))
    return path if os.access(path, os.X_OK) else None


@pytest.fixture(scope="session")
def cli():
    path = cli_path()
    if not path:
        pytest.skip("no Kestravin binary to compare with (set KESTRAVIN_CLI or build build/Kestravin)")
    return path


def run_cli(cli, args, tmp_path, name="out.edges"):
    """The edge list's bytes of one CLI run; the run must succeed silently."""
    out = tmp_path / name
    done = subprocess.run([cli, "-q"] + [str(a) for a in args[:-1]] + [str(out), str(args[-1])],
                          capture_output=True)
    assert done.returncode == 0, done.stdout + done.stderr
    return out.read_bytes()


def cli_message(cli, args):
    """The first line the CLI says for a run that fails: what is wrong."""
    done = subprocess.run([cli] + [str(a) for a in args], capture_output=True)
    assert done.returncode != 0
    return (done.stdout + done.stderr).decode().split("\n")[0]


def readme_blocks(tag):
    """The README's code blocks marked <!-- TAG: NAME -->, by NAME."""
    text = open(os.path.join(TOP, "README.md")).read()
    found = {}
    for m in re.finditer(r"<!-- %s: (\S+) -->\n```[a-z]*\n(.*?)```\n" % re.escape(tag), text, re.S):
        found[m.group(1)] = m.group(2)
    return found


def fraction(num, den):
    """num / den with four digits, halves up, as the edge list writes it."""
    q = 0 if den == 0 else (2 * num * 10000 + den) // (2 * den)
    return "%d.%04d" % (q // 10000, q % 10000)


def edge_lines(array, row_lengths=None, target_lengths=None, ends="global"):
    """The edge list the CLI writes for these records. With the figures,
    the fractions are written from the counts (not from the doubles), which
    needs each line's length: the coverage is of the longer line, or with
    ends="free" of the shorter."""
    out = []
    figured = "columns" in array.dtype.names
    for r in array.tolist():
        line = "%d\t%d\t%d\t%s" % (r[0], r[1], r[2], "SameStrand" if r[3] == b"+" else "DiffStrand")
        if figured:
            columns, matches, transitions, others, gaps, identity, coverage = r[4:]
            pick = min if ends == "free" else max
            longer = pick(row_lengths[r[0]], target_lengths[r[1]])
            aligned = columns - gaps
            line += "\t%d\t%d\t%d\t%d\t%d\t%s\t%s" % (columns, matches, transitions, others, gaps,
                                                    fraction(matches, columns), fraction(aligned, longer))
            assert identity == (matches / columns if columns else 0.0)
            assert coverage == (aligned / longer if longer else 0.0)
        out.append(line + "\n")
    return "".join(out).encode()


def mutated(rng, seq, rate):
    out = []
    for c in seq:
        roll = rng.random()
        if roll < rate * 0.7:
            out.append(rng.choice("ACGT"))
        elif roll < rate * 0.85:
            continue
        elif roll < rate:
            out.append(c + rng.choice("ACGT"))
        else:
            out.append(c)
    return "".join(out)


def revcomp(seq):
    return seq[::-1].translate(str.maketrans("ACGTacgt", "TGCAtgca"))


def random_list(seed, lines, min_len=20, max_len=120, odd=True):
    """Families of mutated copies (some reverse-complemented) and unrelated
    lines, shuffled; with `odd`, a few empty lines, lower case, N and other
    bytes, and a line or two much longer."""
    rng = random.Random(seed)
    out = []
    while len(out) < lines:
        root = "".join(rng.choice("ACGT") for _ in range(rng.randint(min_len, max_len)))
        rate = rng.uniform(0.01, 0.3)
        for _ in range(rng.randint(1, 6)):
            s = mutated(rng, root, rate)
            out.append(revcomp(s) if rng.random() < 0.3 else s)
    out = out[:lines]
    if odd and lines >= 10:
        out[1] = ""
        out[3] = out[3].lower()
        out[5] = out[5][:10] + "NNRY" + out[5][10:]
        out[7] = out[7] * 6
    rng.shuffle(out)
    return out


def write_list(path, seqs, fasta=False):
    with open(path, "w") as f:
        for k, s in enumerate(seqs):
            if fasta:
                f.write(">r%d some description\n%s\n%s\n" % (k, s[:30], s[30:]))
            else:
                f.write(s + "\n")
    return str(path)
