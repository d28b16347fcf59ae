#!/usr/bin/python3
"""Peer of bench/distances_bench: betweenness, closeness, harmonic centrality
and local clustering of a "u v" edge list, and the Barabási–Albert inputs.

    distances_peers.py generate OUT NODES M            python3-networkx
    distances_peers.py betweenness-graph-tool FILE D   python3-graph-tool
    distances_peers.py betweenness-igraph FILE D       python3-igraph
    distances_peers.py closeness-graph-tool FILE D     python3-graph-tool
    distances_peers.py harmonic-graph-tool FILE D      python3-graph-tool
    distances_peers.py clustering-graph-tool FILE      python3-graph-tool
    distances_peers.py clustering-igraph FILE          python3-igraph

generate: barabasi_albert_graph(NODES, M, seed=1) written as "u v" lines to
a temporary name renamed into place (an existing OUT is kept). D is 1 for a
directed graph, 0 for an undirected one; loops and parallel edges are
dropped. Betweenness is exact (graph-tool's runs on all its OpenMP threads)
and prints "top100" (the 100 highest nodes, comma-separated); closeness and
harmonic print "sum" (of the finite values); clustering runs on the
undirected simple projection and prints "average" (zeros counted). Every
command prints METRIC lines: load_s (reading and building the graph),
algorithm_s (the call alone) and its check."""

import os
import sys

import numpy as np
import pandas as pd

from peer_io import Stopwatch, metric


def read_ends(path):
    return pd.read_csv(path, sep=" ", header=None, dtype=np.int64, engine="c").to_numpy()


def graph_tool_graph(path, directed):
    import graph_tool.all as gt
    with Stopwatch("load_s"):
        ends = read_ends(path)
        g = gt.Graph(directed=directed)
        g.add_vertex(int(ends.max()) + 1)
        g.add_edge_list(ends)
        gt.remove_parallel_edges(g)
        gt.remove_self_loops(g)
    return gt, g


def igraph_graph(path, directed):
    import igraph
    with Stopwatch("load_s"):
        ends = read_ends(path)
        g = igraph.Graph(n=int(ends.max()) + 1, edges=ends, directed=directed)
        g.simplify(multiple=True, loops=True)
    return g


def top100(values):
    order = np.argsort(-np.asarray(values), kind="stable")[:100]
    metric("top100", ",".join(str(int(v)) for v in order))


def main():
    which = sys.argv[1]
    if which == "generate":
        import networkx as nx
        out, n, m = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
        if os.path.exists(out):
            return
        g = nx.barabasi_albert_graph(n, m, seed=1)
        tmp = f"{out}.partial.{os.getpid()}"
        with open(tmp, "w") as f:
            f.write("".join(f"{u} {v}\n" for u, v in g.edges()))
        os.replace(tmp, out)
        return
    path = sys.argv[2]
    directed = len(sys.argv) > 3 and sys.argv[3] == "1"
    if which == "betweenness-graph-tool":
        gt, g = graph_tool_graph(path, directed)
        with Stopwatch("algorithm_s"):
            vertex, _ = gt.betweenness(g)
        top100(vertex.a)
    elif which == "betweenness-igraph":
        g = igraph_graph(path, directed)
        with Stopwatch("algorithm_s"):
            values = g.betweenness(directed=directed)
        top100(values)
    elif which in ("closeness-graph-tool", "harmonic-graph-tool"):
        gt, g = graph_tool_graph(path, directed)
        with Stopwatch("algorithm_s"):
            values = gt.closeness(g, harmonic=which.startswith("harmonic")).a
        metric("sum", f"{np.nansum(values):.6g}")
    elif which == "clustering-graph-tool":
        gt, g = graph_tool_graph(path, False)
        with Stopwatch("algorithm_s"):
            values = gt.local_clustering(g, undirected=True).a
        metric("average", f"{values.mean():.6g}")
    elif which == "clustering-igraph":
        g = igraph_graph(path, False)
        with Stopwatch("algorithm_s"):
            values = g.transitivity_local_undirected(mode="zero")
        metric("average", f"{np.mean(values):.6g}")
    else:
        raise SystemExit(f"unknown peer {which}")


if __name__ == "__main__":
    main()
