#!/usr/bin/python3
"""Peer of bench/app_inspector_bench: numpy's bincount over the same group
link records as the inspector's group memo sums.

    app_inspector_numpy.py FROM.u32 TO.u32 COUNT.u32 GROUPS

The three files hold the records' source group, target group and edge count
as raw little-endian uint32. Prints METRIC bincount_s (bincount of the
source groups and of the target groups, each weighted by the counts; the
fastest of five) and algorithm_s (the same)."""

import sys

import numpy as np

from peer_io import fastest, metric


def main():
    src = np.fromfile(sys.argv[1], dtype=np.uint32)
    dst = np.fromfile(sys.argv[2], dtype=np.uint32)
    counts = np.fromfile(sys.argv[3], dtype=np.uint32).astype(np.float64)
    groups = int(sys.argv[4])

    def both():
        np.bincount(src, weights=counts, minlength=groups)
        np.bincount(dst, weights=counts, minlength=groups)

    seconds = fastest(5, both)
    metric("bincount_s", seconds)
    metric("algorithm_s", seconds)


if __name__ == "__main__":
    main()
