#!/usr/bin/python3
"""Peer of bench/louvain_infomap_bench: python3-igraph's Louvain and Infomap
on an undirected "u v" edge list, with loops dropped and parallel edges
merged into one edge whose weight is their count (the weighted graph our
runs see).

    louvain_infomap_peers.py louvain FILE
    louvain_infomap_peers.py infomap FILE NODES BLOCKS

louvain: Graph.community_multilevel(weights); prints METRIC algorithm_s (the
call alone), modularity (resolution 1, weighted) and communities.
infomap: Graph.community_infomap(edge_weights, trials=1); prints METRIC
algorithm_s, nmi (to the planted blocks of bench/gen_sbm_graph.py: NODES
nodes in BLOCKS equal blocks, the last one taking the remainder) and modules."""

import sys

import igraph

from peer_io import Stopwatch, metric, weighted_simple_graph


def main():
    which, path = sys.argv[1], sys.argv[2]
    g = weighted_simple_graph(path)
    if which == "louvain":
        with Stopwatch("algorithm_s"):
            membership = g.community_multilevel(weights="weight").membership
        metric("modularity", repr(igraph.GraphBase.modularity(g, membership, g.es["weight"], 1.0)))
        metric("communities", len(set(membership)))
    elif which == "infomap":
        nodes, blocks = int(sys.argv[3]), int(sys.argv[4])
        size = nodes // blocks
        planted = [min(v // size, blocks - 1) for v in range(g.vcount())]
        with Stopwatch("algorithm_s"):
            membership = g.community_infomap(edge_weights="weight", trials=1).membership
        metric("nmi", repr(igraph.compare_communities(membership, planted, method="nmi")))
        metric("modules", len(set(membership)))
    else:
        raise SystemExit(f"unknown peer {which}")


if __name__ == "__main__":
    main()
