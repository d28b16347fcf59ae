#!/usr/bin/python3
"""Peer of bench/scope_bench: numpy counting a scope's edges.

    scope_numpy.py SRC DST NODE_SET EDGE_MASK REPEATS

SRC and DST are .npy arrays of u4 endpoints, NODE_SET a bool per node and
EDGE_MASK a bool per edge. Prints METRIC edges (the count) and algorithm_s,
the fastest of REPEATS runs of
np.count_nonzero(node_set[src] & node_set[dst] & edge_mask)."""

import sys

import numpy as np

from peer_io import fastest, metric


def main():
    src, dst = np.load(sys.argv[1]), np.load(sys.argv[2])
    node_set, edge_mask = np.load(sys.argv[3]), np.load(sys.argv[4])
    repeats = int(sys.argv[5])
    count = lambda: np.count_nonzero(node_set[src] & node_set[dst] & edge_mask)
    metric("edges", count())
    metric("algorithm_s", f"{fastest(repeats, count):.6f}")


if __name__ == "__main__":
    main()
