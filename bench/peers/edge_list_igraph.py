#!/usr/bin/python3
"""Peer: python3-igraph reads an edge list into a directed graph.

    edge_list_igraph.py edgelist|ncol FILE

edgelist is Graph.Read_Edgelist (integer IDs used as vertex indices); ncol is
Graph.Read_Ncol (any text IDs, interned by name). A .gz FILE is decompressed
on the fly."""

import sys

import igraph

from peer_io import metric, opened

mode, path = sys.argv[1], sys.argv[2]
with opened(path) as f:
    if mode == "edgelist":
        g = igraph.Graph.Read_Edgelist(f, directed=True)
    else:
        g = igraph.Graph.Read_Ncol(f, directed=True, names=True, weights=False)
metric("nodes", g.vcount())
metric("edges", g.ecount())
