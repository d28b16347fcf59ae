#!/usr/bin/python3
"""Peer: networkx's graph-file readers.

    graph_files_networkx.py graphml|gexf FILE"""

import sys

import networkx as nx

from peer_io import metric

fmt, path = sys.argv[1], sys.argv[2]
g = {"graphml": nx.read_graphml, "gexf": nx.read_gexf}[fmt](path)
metric("nodes", g.number_of_nodes())
metric("edges", g.number_of_edges())
