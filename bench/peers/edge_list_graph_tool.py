#!/usr/bin/python3
"""Peer: graph-tool's load_graph_from_csv of a space-separated edge list
into a directed graph. Integer IDs are used as vertex indices (hashed=False),
text IDs are interned (hashed=True). graph-tool opens .gz files itself.

    edge_list_graph_tool.py ints|text FILE"""

import sys

import graph_tool.all as gt

from peer_io import metric

ids, path = sys.argv[1], sys.argv[2]
g = gt.load_graph_from_csv(path, directed=True, hashed=(ids == "text"), skip_first=False,
                           csv_options={"delimiter": " "})
metric("nodes", g.num_vertices())
metric("edges", g.num_edges())
