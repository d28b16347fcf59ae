#!/usr/bin/python3
"""Peer: graph-tool's label_components on an integer edge list, as a
directed graph. The list is parsed by pandas' C reader and handed to
add_edge_list as one array (graph-tool's own CSV loader parses in Python and
would dominate the time).

    components_graph_tool.py weak|strong FILE

Prints the seconds of label_components alone as METRIC algorithm_s."""

import sys

import graph_tool.all as gt
import numpy as np
import pandas as pd

from peer_io import Stopwatch, metric

mode, path = sys.argv[1], sys.argv[2]
ends = pd.read_csv(path, sep=" ", header=None, dtype=np.int64, engine="c").to_numpy()
g = gt.Graph(directed=True)
g.add_vertex(int(ends.max()) + 1 if len(ends) else 0)
g.add_edge_list(ends)
with Stopwatch("algorithm_s"):
    _, hist = gt.label_components(g, directed=(mode == "strong"))
metric("components", len(hist))
