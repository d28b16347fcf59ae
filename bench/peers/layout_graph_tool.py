#!/usr/bin/python3
"""Peer: graph-tool's sfdp_layout (default settings) of an undirected graph.

    layout_graph_tool.py EDGES NODES OUT

EDGES holds "u v" lines of node indices below NODES; OUT receives one
"id x y" line per node."""

import sys

import graph_tool as gt
import numpy as np
from graph_tool.draw import sfdp_layout

from peer_io import Stopwatch

path, nodes, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
ends = np.loadtxt(path, dtype=np.int64, ndmin=2)
g = gt.Graph(directed=False)
g.add_vertex(nodes)
g.add_edge_list(ends)
with Stopwatch("algorithm_s"):
    pos = sfdp_layout(g)
xy = pos.get_2d_array([0, 1]).T
with open(out, "w", encoding="ascii") as f:
    f.write("".join(f"{i} {x!r} {y!r}\n" for i, (x, y) in enumerate(xy)))
