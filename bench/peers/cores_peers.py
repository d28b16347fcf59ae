#!/usr/bin/python3
"""Peer of bench/cores_bench: core numbers of a "u v" edge list's undirected
projection with loops dropped and parallel edges merged, the graph our
"cores" run peels.

    cores_peers.py igraph|graph-tool FILE

igraph: Graph.coreness(mode="all") after Read_Edgelist and simplify;
graph-tool: kcore_decomposition after add_edge_list (ends parsed by pandas'
C reader), remove_parallel_edges and remove_self_loops. Prints METRIC lines:
load_s (reading and simplifying), algorithm_s (the call alone) and
degeneracy (the largest core number)."""

import sys

from peer_io import Stopwatch, metric, opened


def main():
    which, path = sys.argv[1], sys.argv[2]
    if which == "igraph":
        import igraph
        with Stopwatch("load_s"):
            with opened(path) as f:
                g = igraph.Graph.Read_Edgelist(f, directed=False)
            g.simplify(multiple=True, loops=True)
        with Stopwatch("algorithm_s"):
            core = g.coreness(mode="all")
        metric("degeneracy", max(core, default=0))
    elif which == "graph-tool":
        import graph_tool.all as gt
        import numpy as np
        import pandas as pd
        with Stopwatch("load_s"):
            ends = pd.read_csv(path, sep=" ", header=None, dtype=np.int64, engine="c").to_numpy()
            g = gt.Graph(directed=False)
            g.add_vertex(int(ends.max()) + 1 if len(ends) else 0)
            g.add_edge_list(ends)
            gt.remove_parallel_edges(g)
            gt.remove_self_loops(g)
        with Stopwatch("algorithm_s"):
            core = gt.kcore_decomposition(g)
        metric("degeneracy", int(core.a.max()) if g.num_vertices() else 0)
    else:
        raise SystemExit(f"unknown peer {which}")


if __name__ == "__main__":
    main()
