#!/usr/bin/python3
"""Peers of bench/packet_bench: counting edges between cells.

    packet_peers.py unique KEYS_NPY REPEATS
    packet_peers.py contract SRC_NPY DST_NPY LABELS_NPY REPEATS

unique: numpy.unique(keys, return_counts=True) over the u64 pair keys
(source cell << 32 | target cell) of every edge; prints METRIC unique_s and
METRIC distinct (the number of distinct keys).

contract: a directed python3-igraph graph of the edges (SRC_NPY, DST_NPY, u32)
with a "weight" of 1 per edge, copied for each run (not timed), then
Graph.contract_vertices(labels) and simplify(combine_edges="sum"), LABELS_NPY
holding each node's cell; prints METRIC contract_s and METRIC links (edges left).

Each time is the fastest of REPEATS runs, in seconds."""

import sys
import time

import numpy as np

from peer_io import metric


def fastest(repeats, prepare, work):
    best, out = float("inf"), None
    for _ in range(repeats):
        arg = prepare()
        start = time.perf_counter()
        out = work(arg)
        best = min(best, time.perf_counter() - start)
    return best, out


def unique(keys_path, repeats):
    keys = np.load(keys_path)
    seconds, (values, _) = fastest(repeats, lambda: keys, lambda k: np.unique(k, return_counts=True))
    metric("unique_s", f"{seconds:.6f}")
    metric("distinct", len(values))


def contract(src_path, dst_path, labels_path, repeats):
    import igraph

    src, dst, labels = np.load(src_path), np.load(dst_path), np.load(labels_path)
    g = igraph.Graph(n=len(labels), edges=np.column_stack((src, dst)).tolist(), directed=True)
    g.es["weight"] = 1
    membership = labels.tolist()

    def work(h):
        h.contract_vertices(membership)
        h.simplify(combine_edges="sum")
        return h.ecount()

    seconds, links = fastest(repeats, g.copy, work)
    metric("contract_s", f"{seconds:.6f}")
    metric("links", links)


def main():
    if sys.argv[1] == "unique":
        unique(sys.argv[2], int(sys.argv[3]))
    else:
        contract(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))


if __name__ == "__main__":
    main()
