#!/usr/bin/python3
"""Peer: python3-igraph's layout of a whole graph, components and all.

    layout_igraph.py drl|fr EDGES NODES

EDGES holds "u v" lines of node indices below NODES. Prints the seconds of
the layout call alone as METRIC algorithm_s, and the graph's components."""

import sys

import igraph

from peer_io import Stopwatch, metric, opened

kind, path, nodes = sys.argv[1], sys.argv[2], int(sys.argv[3])
with Stopwatch("load_s"):
    with opened(path) as f:
        g = igraph.Graph.Read_Edgelist(f, directed=False)
    if g.vcount() < nodes:
        g.add_vertices(nodes - g.vcount())
with Stopwatch("algorithm_s"):
    if kind == "drl":
        g.layout_drl()
    else:
        g.layout_fruchterman_reingold(grid=True)
metric("components", len(g.connected_components()))
