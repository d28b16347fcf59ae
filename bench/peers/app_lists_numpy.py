#!/usr/bin/python3
"""Peer of bench/app_lists_bench: numpy on the same offset arrays.

    app_lists_numpy.py OUT.npy IN.npy REPEATS SORT_LIMIT

OUT.npy and IN.npy hold the n + 1 outgoing and incoming row offsets (uint64).
Prints METRIC lines, each the fastest of REPEATS runs in seconds:
degrees_s (numpy.diff of both arrays summed, as float32), inverse_s
(1 / max(1, numpy.diff(out)) as float32) and, when n is at most SORT_LIMIT,
lexsort_s (numpy.lexsort of (node id, -degree) over every node, the keys
computed beforehand)."""

import sys

import numpy as np

from peer_io import fastest, metric


def main():
    out = np.load(sys.argv[1], mmap_mode="r")
    inc = np.load(sys.argv[2], mmap_mode="r")
    repeats, sort_limit = int(sys.argv[3]), int(sys.argv[4])
    out = np.ascontiguousarray(out)
    inc = np.ascontiguousarray(inc)
    n = len(out) - 1
    metric("degrees_s", f"{fastest(repeats, lambda: (np.diff(out) + np.diff(inc)).astype(np.float32)):.6f}")
    metric("inverse_s",
           f"{fastest(repeats, lambda: 1.0 / np.maximum(np.diff(out), 1).astype(np.float32)):.6f}")
    if n <= sort_limit:
        degree = (np.diff(out) + np.diff(inc)).astype(np.int64)
        ids = np.arange(n, dtype=np.uint32)
        metric("lexsort_s", f"{fastest(repeats, lambda: np.lexsort((ids, -degree))):.6f}")


if __name__ == "__main__":
    main()
