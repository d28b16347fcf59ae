#!/usr/bin/python3
"""Peer of bench/triangles_null_bench: per-node triangles, degree-preserving
rewiring and the triad census of a "u v" edge list.

    triangles_null_peers.py triangles FILE        python3-igraph
    triangles_null_peers.py rewire FILE SWEEPS    python3-graph-tool
    triangles_null_peers.py triads FILE EDGES     python3-igraph

triangles: transitivity_local_undirected(mode="zero") on the undirected
projection (simplified), which counts every node's triangles; the count is
read back as coefficient x d(d - 1)/2. rewire: random_rewire(model=
"configuration", n_iter=SWEEPS, edge_sweep=True) on the directed simple
graph (in- and out-degrees kept, no loops or parallel edges), SWEEPS x edges
attempts. triads: Graph.triad_census of the directed simple graph of the
first EDGES lines. Prints METRIC lines: load_s (reading and simplifying),
algorithm_s (the call alone) and the checks (triangles; attempts; t021C and
t030T)."""

import sys

import numpy as np
import pandas as pd

from peer_io import Stopwatch, metric


def read_ends(path, rows=None):
    return pd.read_csv(path, sep=" ", header=None, dtype=np.int64, engine="c", nrows=rows).to_numpy()


def main():
    which, path = sys.argv[1], sys.argv[2]
    if which == "triangles":
        import igraph
        with Stopwatch("load_s"):
            ends = read_ends(path)
            g = igraph.Graph(n=int(ends.max()) + 1, edges=ends, directed=False)
            g.simplify(multiple=True, loops=True)
        with Stopwatch("algorithm_s"):
            local = g.transitivity_local_undirected(mode="zero")
        degree = np.array(g.degree(), dtype=np.float64)
        triangles = np.rint(np.array(local) * degree * (degree - 1) / 2).sum() / 3
        metric("triangles", int(triangles))
    elif which == "rewire":
        import graph_tool.all as gt
        sweeps = int(sys.argv[3])
        with Stopwatch("load_s"):
            ends = read_ends(path)
            g = gt.Graph(directed=True)
            g.add_vertex(int(ends.max()) + 1)
            g.add_edge_list(ends)
            gt.remove_parallel_edges(g)
            gt.remove_self_loops(g)
        with Stopwatch("algorithm_s"):
            gt.random_rewire(g, model="configuration", n_iter=sweeps, edge_sweep=True)
        metric("attempts", sweeps * g.num_edges())
    elif which == "triads":
        import igraph
        rows = int(sys.argv[3])
        with Stopwatch("load_s"):
            ends = read_ends(path, rows)
            g = igraph.Graph(n=int(ends.max()) + 1, edges=ends, directed=True)
            g.simplify(multiple=True, loops=True)
        with Stopwatch("algorithm_s"):
            census = g.triad_census()
        metric("t021C", int(census["021C"]))
        metric("t030T", int(census["030T"]))
    else:
        raise SystemExit(f"unknown peer {which}")


if __name__ == "__main__":
    main()
