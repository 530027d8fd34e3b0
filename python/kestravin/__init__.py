"""Kestravin from Python: TIR lists read, pairs scored and edges returned as
numpy arrays by the same library as the command line, with no text between.

    import kestravin
    e = kestravin.edges("tirs.fa", 60, identity=True)
    fam = kestravin.families(e, len(kestravin.read("tirs.fa")[1]))

doc/python.md describes every function.
"""

import sys
import time

import numpy

from . import _kestravin

__version__ = _kestravin.__version__
__all__ = ["read", "score", "edges", "families", "representatives", "oriented", "write_edges", "EDGE_DTYPE",
           "FIGURED_EDGE_DTYPE", "REPRESENTATIVE_DTYPE", "MEMBER_DTYPE"]

# The records edges() returns: i, j, score, strand (b"+" SameStrand,
# b"-" DiffStrand), and with identity=True the seven figures.
EDGE_DTYPE = _kestravin.plain_dtype
FIGURED_EDGE_DTYPE = _kestravin.figured_dtype
# The records representatives() and oriented() return: a family (numbered
# as families() numbers them), a node, and its family's size or its strand
# relative to the representative (b"+" or b"-").
REPRESENTATIVE_DTYPE = numpy.dtype([("family", "<i4"), ("node", "<i4"), ("size", "<i4")])
MEMBER_DTYPE = numpy.dtype([("family", "<i4"), ("node", "<i4"), ("strand", "S1")])


def read(path, *, strict=False, as_read=False):
    """(names, sequences) of the list at `path`, read as the command line
    reads it: one sequence a line or FASTA, possibly gzip, zstd, xz or bzip2
    compressed. Names are None for a one-per-line list. Sequences are given
    as the scorer sees them: A, C, G, T, and N for every other byte; with
    as_read=True, as their bytes were read (lower case, IUPAC codes and
    every other byte kept, undecodable ones as surrogates), as
    --representatives and --family-fasta write them. Bytes that are not
    bases warn (UserWarning), or with strict=True raise ValueError, with the
    command line's words."""
    return _kestravin.read(path, strict, as_read)


def score(a, b):
    """(SameStrand, DiffStrand): the global alignment scores of a with b and
    of a with b's reverse complement."""
    return _kestravin.score(a, b)


class _ProgressLine:
    """progress=True: the command line's progress line on standard error
    (pairs, share, rate, time left), redrawn in place at most every 400 ms
    after the first second, and left standing, with the totals, at the end."""

    def __init__(self):
        self.start = time.monotonic()
        self.shown = None
        self.width = 0

    def __call__(self, done, total):
        now = time.monotonic()
        last = done == total
        if not last and (now - self.start < 1 or (self.shown is not None and now - self.shown < 0.4)):
            return
        self.shown = now
        text = _kestravin.progress_text(done, total, now - self.start)
        # Blanks over what a longer line left, where \033[K may not be
        # understood (a notebook's output is no terminal).
        pad = " " * max(0, self.width - len(text))
        self.width = len(text)
        sys.stderr.write("\r" + text + pad + ("\n" if last else ""))
        sys.stderr.flush()


def edges(seqs_or_path, cutoff=5, *, threads=0, against=None, best=None, identity=False, min_identity=None,
          min_coverage=None, min_aligned=None, strand=None, ends="global", progress=None, max_edges=None,
          strict=False):
    """The edge list as a numpy structured array, in the command line's
    order: every pair i < j (or, with `against`, every line i and library
    record j) whose better strand scores at least `cutoff`.

    seqs_or_path: a path, or sequences (str or bytes). against: the same,
    for a library. threads: 0 for every CPU this process may use. best,
    identity, min_identity, min_coverage, min_aligned, strand: as --best,
    --identity, --min-identity, --min-coverage, --min-aligned, --strand
    ("first", the default, or "best"). ends: as --ends, "global" (every
    base aligned) or "free" (an overlap: end gaps cost nothing, and the
    coverage is of the shorter line). progress: a callable
    taking (pairs done, pairs in all), called about 20 times a second, or
    True for the command line's progress line on standard error.
    max_edges: stop with MemoryError as soon as more edges than this are
    found (None: no limit). strict: raise ValueError on a list or library
    with bytes that are not bases, which otherwise warn (UserWarning).

    Bad options raise ValueError; a list that cannot be opened or read the
    system's OSError (FileNotFoundError, ...) with errno and filename, one
    that cannot be decoded OSError with the command line's message; Ctrl-C
    raises KeyboardInterrupt."""
    if progress is True:
        progress = _ProgressLine()
    elif progress is False:
        progress = None
    return _kestravin.edges(seqs_or_path, cutoff, threads, against, best, identity, min_identity, min_coverage,
                            min_aligned, strand, ends, progress, max_edges, strict)


def write_edges(edges, path):
    """Writes an array from edges() (or any selection of one) to `path` as
    the command line writes its edge list, byte for byte: with the figures,
    identity and coverage to four digits, rounded to the nearest and halves
    up, as the command line rounds them (25/32 is 0.7813, where Python's own
    f"{25/32:.4f}" gives 0.7812)."""
    edges = numpy.ascontiguousarray(edges)
    if edges.dtype not in (EDGE_DTYPE, FIGURED_EDGE_DTYPE):
        raise TypeError("write_edges takes an array of EDGE_DTYPE or FIGURED_EDGE_DTYPE records, not %s" % edges.dtype)
    step = 1 << 20
    with open(path, "wb") as out:
        for start in range(0, len(edges), step):
            out.write(_kestravin.edge_text(edges, start, min(len(edges), start + step)))


def families(edges, n):
    """Each of the n nodes' family, as --families numbers them: the
    connected components of the edges, numbered from 0 by decreasing size,
    ties by their smallest member. `edges` is an array from edges() (or any
    with fields i and j)."""
    return _kestravin.families(edges["i"], edges["j"], n)


def _laid_out(edges, seqs, min_family_size, members):
    if isinstance(min_family_size, bool) or not isinstance(min_family_size, int) or min_family_size < 1:
        raise ValueError("min_family_size must be a positive int, not %r" % (min_family_size,))
    seqs = list(seqs)
    strand = numpy.ascontiguousarray(edges["strand"]).view(numpy.uint8)
    table, strings = _kestravin.layout(edges["i"], edges["j"], edges["score"], strand, seqs, min_family_size, members)
    return table, strings


def representatives(edges, seqs, *, min_family_size=1):
    """Each family's representative, as --representatives writes them:
    (records, sequences), records of REPRESENTATIVE_DTYPE (family, node,
    size) in family order and the representatives' sequences as given. The
    representative is the member with the greatest sum of its edges'
    scores, ties to the longer sequence, then the lower index. `edges`: an
    array from edges() (or any with fields i, j, score and strand); seqs:
    every node's sequence (str or bytes). Families of fewer than
    min_family_size members are left out."""
    table, strings = _laid_out(edges, seqs, min_family_size, False)
    out = numpy.empty(len(table), REPRESENTATIVE_DTYPE)
    for k, name in enumerate(REPRESENTATIVE_DTYPE.names):
        out[name] = table[:, k]
    return out, strings


def oriented(edges, seqs, *, min_family_size=1):
    """Every member of every family, as --family-fasta writes them:
    (records, sequences), records of MEMBER_DTYPE (family, node, strand)
    family by family with the representative first and the others by index,
    and each member's sequence turned to its representative's strand
    (reverse-complemented when its strand is b"-"), of the type it was given
    as. The strand is read along the maximum spanning tree of the family's
    edges from the representative."""
    table, strings = _laid_out(edges, seqs, min_family_size, True)
    out = numpy.empty(len(table), MEMBER_DTYPE)
    out["family"] = table[:, 0]
    out["node"] = table[:, 1]
    out["strand"] = numpy.where(table[:, 2] < 0, b"-", b"+")
    return out, strings
