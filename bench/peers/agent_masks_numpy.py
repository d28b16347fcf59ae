#!/usr/bin/python3
"""Peer of bench/app_agent_bench: numpy's count_nonzero over an edge mask and
copy of a node mask of the same sizes as the agent host's reads.

    agent_masks_numpy.py NODES EDGES

The node mask is one bit per node packed in 64-bit words (as the host's bit
sets hold it), the edge mask one bool per edge. Prints METRIC count_s (the
count over the edge mask), copy_s (the copy of the node words) and
algorithm_s (their sum), each the best of five."""

import sys
import time

import numpy as np

from peer_io import metric


def best(work, runs=5):
    out = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        work()
        out = min(out, time.perf_counter() - start)
    return out


def main():
    nodes, edges = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(3)
    words = rng.integers(0, 2**63, size=(nodes + 63) // 64, dtype=np.uint64)
    edge_mask = rng.random(edges) < 0.5
    count = best(lambda: np.count_nonzero(edge_mask))
    copy = best(lambda: words.copy())
    metric("count_s", count)
    metric("copy_s", copy)
    metric("algorithm_s", count + copy)


if __name__ == "__main__":
    main()
