"""Kestravin from Python: TIR lists read, pairs scored and edges returned as
numpy arrays by the same library as the command line, with no text between.

    import kestravin
    e = kestravin.edges("tirs.fa", 60, identity=True)
    fam = kestravin.families(e, len(kestravin.read("tirs.fa")[1]))

doc/python.md describes every function.
"""

import sys

from . import _kestravin

__version__ = _kestravin.__version__
__all__ = ["read", "score", "edges", "families", "EDGE_DTYPE", "FIGURED_EDGE_DTYPE"]

# The records edges() returns: i, j, score, strand (b"+" SameStrand,
# b"-" DiffStrand), and with identity=True the seven figures.
EDGE_DTYPE = _kestravin.plain_dtype
FIGURED_EDGE_DTYPE = _kestravin.figured_dtype


def read(path):
    """(names, sequences) of the list at `path`, read as the command line
    reads it: one sequence a line or FASTA, possibly gzip, zstd, xz or bzip2
    compressed. Names are None for a one-per-line list. Sequences are given
    as the scorer sees them: A, C, G, T, and N for every other byte."""
    return _kestravin.read(path)


def score(a, b):
    """(SameStrand, DiffStrand): the global alignment scores of a with b and
    of a with b's reverse complement."""
    return _kestravin.score(a, b)


def _progress_line(done, total):
    share = 100.0 * done / total if total else 100.0
    end = "\n" if done == total else "\r"
    sys.stderr.write(f"kestravin: {done}/{total} pairs ({share:.1f}%){end}")
    sys.stderr.flush()


def edges(seqs_or_path, cutoff=5, *, threads=0, against=None, best=None, identity=False, min_identity=None,
          min_coverage=None, min_aligned=None, strand=None, progress=None):
    """The edge list as a numpy structured array, in the command line's
    order: every pair i < j (or, with `against`, every line i and library
    record j) whose better strand scores at least `cutoff`.

    seqs_or_path: a path, or sequences (str or bytes). against: the same,
    for a library. threads: 0 for every CPU this process may use. best,
    identity, min_identity, min_coverage, min_aligned, strand: as --best,
    --identity, --min-identity, --min-coverage, --min-aligned, --strand
    ("first", the default, or "best"). progress: a callable
    taking (pairs done, pairs in all), called about 20 times a second, or
    True for a line on standard error.

    Bad options raise ValueError, a list that cannot be read OSError, each
    with the command line's message; Ctrl-C raises KeyboardInterrupt."""
    if progress is True:
        progress = _progress_line
    elif progress is False:
        progress = None
    return _kestravin.edges(seqs_or_path, cutoff, threads, against, best, identity, min_identity, min_coverage,
                            min_aligned, strand, progress)


def families(edges, n):
    """Each of the n nodes' family, as --families numbers them: the
    connected components of the edges, numbered from 0 by decreasing size,
    ties by their smallest member. `edges` is an array from edges() (or any
    with fields i and j)."""
    return _kestravin.families(edges["i"], edges["j"], n)
