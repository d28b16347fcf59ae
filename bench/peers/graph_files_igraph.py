#!/usr/bin/python3
"""Peer: python3-igraph's graph-file readers.

    graph_files_igraph.py graphml|gml|pajek FILE"""

import sys

import igraph

from peer_io import metric

fmt, path = sys.argv[1], sys.argv[2]
read = {"graphml": igraph.Graph.Read_GraphML, "gml": igraph.Graph.Read_GML, "pajek": igraph.Graph.Read_Pajek}[fmt]
g = read(path)
metric("nodes", g.vcount())
metric("edges", g.ecount())
