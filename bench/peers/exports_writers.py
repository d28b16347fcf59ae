#!/usr/bin/python3
"""Peer: networkx's and python3-igraph's GraphML and GEXF writers.

    exports_writers.py networkx-graphml|networkx-gexf|igraph-graphml IN OUT

Reads IN (GraphML) untimed, then writes it to OUT with the chosen writer and
reports the write alone as algorithm_s (the process's time and memory also
hold the read)."""

import sys

from peer_io import Stopwatch, metric

writer, src, out = sys.argv[1:]
if writer.startswith("networkx-"):
    import networkx as nx

    g = nx.read_graphml(src)
    write = {"networkx-graphml": nx.write_graphml, "networkx-gexf": nx.write_gexf}[writer]
    with Stopwatch("algorithm_s"):
        write(g, out)
    metric("nodes", g.number_of_nodes())
    metric("edges", g.number_of_edges())
elif writer == "igraph-graphml":
    import igraph

    g = igraph.Graph.Read_GraphML(src)
    with Stopwatch("algorithm_s"):
        g.write_graphml(out)
    metric("nodes", g.vcount())
    metric("edges", g.ecount())
else:
    sys.exit(f"exports_writers.py: unknown writer {writer}")
