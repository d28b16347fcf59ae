#!/usr/bin/python3
"""Peer of bench/leiden_bench: modularity Leiden (resolution 1, iterated to
convergence) on an undirected "u v" edge list, with loops dropped and
parallel edges merged into one edge whose weight is their count, the same
weighted graph our run sees.

    leiden_peers.py igraph|leidenalg FILE

igraph: Graph.community_leiden(objective_function="modularity",
n_iterations=-1); leidenalg: find_partition(ModularityVertexPartition,
n_iterations=-1). Prints METRIC lines: algorithm_s (the call alone),
modularity and communities."""

import sys
import time

import igraph

from peer_io import metric, weighted_simple_graph


def main():
    which, path = sys.argv[1], sys.argv[2]
    g = weighted_simple_graph(path)
    start = time.perf_counter()
    if which == "igraph":
        membership = g.community_leiden(objective_function="modularity", weights="weight", n_iterations=-1).membership
    elif which == "leidenalg":
        import leidenalg
        membership = leidenalg.find_partition(g, leidenalg.ModularityVertexPartition, weights="weight",
                                              n_iterations=-1).membership
    else:
        raise SystemExit(f"unknown peer {which}")
    metric("algorithm_s", f"{time.perf_counter() - start:.3f}")
    metric("modularity", repr(igraph.GraphBase.modularity(g, membership, g.es["weight"], 1.0)))
    metric("communities", len(set(membership)))


if __name__ == "__main__":
    main()
