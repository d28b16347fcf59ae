#!/usr/bin/python3
"""Peer: python3-igraph's connected_components on an integer edge list read
by its own C reader (Graph.Read_Edgelist), as a directed graph.

    components_igraph.py weak|strong FILE

Prints the seconds of connected_components alone as METRIC algorithm_s."""

import sys

import igraph

from peer_io import Stopwatch, metric, opened

mode, path = sys.argv[1], sys.argv[2]
with opened(path) as f:
    g = igraph.Graph.Read_Edgelist(f, directed=True)
with Stopwatch("algorithm_s"):
    parts = g.connected_components(mode=mode)
metric("components", len(parts))
