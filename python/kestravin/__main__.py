"""python3 -m kestravin plot LIST [--cutoff C] [--threshold T] -o FILE.png|svg"""

import sys


def main(argv):
    if not argv or argv[0] != "plot":
        sys.stderr.write("usage: python3 -m kestravin plot LIST [--cutoff C] [--threshold T] -o FILE.png|svg\n")
        return 2
    from . import plot

    return plot.main(argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
