#!/usr/bin/python3
"""Peer: a node table and an edge table (CSV, text IDs) read by pandas and
joined into a directed python3-igraph graph by Graph.DataFrame, which maps
the edge endpoints to the node table's IDs.

    table_set_pandas_igraph.py DIR     (DIR/nodes.csv, DIR/edges.csv)"""

import os
import sys

import igraph
import pandas as pd

from peer_io import metric

folder = sys.argv[1]
nodes = pd.read_csv(os.path.join(folder, "nodes.csv"), engine="c")
edges = pd.read_csv(os.path.join(folder, "edges.csv"), engine="c")
g = igraph.Graph.DataFrame(edges, directed=True, vertices=nodes, use_vids=False)
metric("nodes", g.vcount())
metric("edges", g.ecount())
