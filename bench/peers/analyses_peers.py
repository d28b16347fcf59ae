#!/usr/bin/python3
"""Peers of the analyses rows of scripts/bench.sh: one analysis of a "u v"
edge list by python3-igraph, python3-graph-tool or leidenalg, as one process.

    analyses_peers.py igraph|graph-tool|leidenalg KIND FILE

KIND is one of
  load         reading and building the graph only (the load time the rows
               take off the whole process)
  pagerank     the directed multigraph, damping 0.85 (igraph `pagerank`,
               prpack; graph-tool `pagerank`)
  eigenvector  the undirected simple graph (igraph
               `eigenvector_centrality`; graph-tool `eigenvector`)
  clustering   local clustering of the undirected simple graph (igraph
               `transitivity_local_undirected`; graph-tool `local_clustering`)
  cores        core numbers of the undirected simple graph (igraph
               `coreness`; graph-tool `kcore_decomposition`)
  closeness    exact closeness of the undirected simple graph (igraph
               `closeness`; graph-tool `closeness`)
  harmonic     exact harmonic centrality (igraph `harmonic_centrality`;
               graph-tool `closeness(harmonic=True)`)
  betweenness  exact betweenness (igraph `betweenness`; graph-tool
               `betweenness`), the peers having no sampled estimate
  leiden       modularity Leiden on the undirected graph with loops dropped
               and parallel edges merged into a weight (their count): igraph
               `community_leiden` with 2 iterations; leidenalg
               `find_partition(ModularityVertexPartition)` with 2 iterations
               for seeds 1 ... 5, reporting the best modularity and the
               median seconds of one run

Only the IDs that some edge names become vertices, as in our bundle.
graph-tool runs on the OpenMP threads OMP_NUM_THREADS allows. Prints METRIC
lines load_s (reading and building), algorithm_s (the call alone) and a
check of the result (sum, max, modularity)."""

import statistics
import sys
import time

import numpy as np
import pandas as pd

from peer_io import Stopwatch, import_graph_tool, metric

UNDIRECTED = {"eigenvector", "clustering", "cores", "closeness", "harmonic", "betweenness", "leiden"}


def read_ends(path):
    ends = pd.read_csv(path, sep=" ", header=None, dtype=np.int64, engine="c").to_numpy()
    ids, dense = np.unique(ends, return_inverse=True)
    return dense.reshape(ends.shape), len(ids)


def igraph_graph(path, kind):
    import igraph
    ends, n = read_ends(path)
    g = igraph.Graph(n=n, edges=ends, directed=kind not in UNDIRECTED)
    if kind == "leiden":
        g.es["weight"] = 1.0
        g.simplify(multiple=True, loops=True, combine_edges={"weight": "sum"})
    elif kind in UNDIRECTED:
        g.simplify(multiple=True, loops=True)
    return g


def graph_tool_graph(path, kind):
    gt = import_graph_tool()
    ends, n = read_ends(path)
    g = gt.Graph(directed=kind not in UNDIRECTED)
    g.add_vertex(n)
    g.add_edge_list(ends)
    if kind in UNDIRECTED:
        gt.remove_parallel_edges(g)
        gt.remove_self_loops(g)
    return gt, g


def check(values):
    values = np.asarray(values, dtype=float)
    metric("sum", f"{np.nansum(values):.6g}")
    metric("max", f"{np.nanmax(values):.6g}" if len(values) else "0")


def run_igraph(kind, g):
    if kind == "pagerank":
        return g.pagerank(damping=0.85, implementation="prpack")
    if kind == "eigenvector":
        return g.eigenvector_centrality(directed=False, scale=True)
    if kind == "clustering":
        return g.transitivity_local_undirected(mode="zero")
    if kind == "cores":
        return g.coreness()
    if kind == "closeness":
        return g.closeness()
    if kind == "harmonic":
        return g.harmonic_centrality()
    if kind == "betweenness":
        return g.betweenness(directed=False)
    raise SystemExit(f"analyses_peers.py: igraph has no kind {kind}")


def run_graph_tool(gt, kind, g):
    if kind == "pagerank":
        return gt.pagerank(g, damping=0.85).a
    if kind == "eigenvector":
        return gt.eigenvector(g)[1].a
    if kind == "clustering":
        return gt.local_clustering(g, undirected=True).a
    if kind == "cores":
        return gt.kcore_decomposition(g).a
    if kind == "closeness":
        return gt.closeness(g).a
    if kind == "harmonic":
        return gt.closeness(g, harmonic=True).a
    if kind == "betweenness":
        return gt.betweenness(g)[0].a
    raise SystemExit(f"analyses_peers.py: graph-tool has no kind {kind}")


def main():
    peer, kind, path = sys.argv[1:4]
    if peer in ("igraph", "leidenalg"):
        with Stopwatch("load_s"):
            g = igraph_graph(path, kind)
        if kind == "load":
            return
        if peer == "igraph" and kind == "leiden":
            with Stopwatch("algorithm_s"):
                membership = g.community_leiden(objective_function="modularity", weights="weight",
                                                n_iterations=2).membership
            metric("modularity", f"{g.modularity(membership, weights='weight'):.6f}")
            metric("communities", len(set(membership)))
        elif peer == "leidenalg":
            if kind != "leiden":
                raise SystemExit(f"analyses_peers.py: leidenalg has no kind {kind}")
            import leidenalg
            best, times = -1.0, []
            for seed in range(1, 6):
                start = time.perf_counter()
                part = leidenalg.find_partition(g, leidenalg.ModularityVertexPartition, weights="weight",
                                                n_iterations=2, seed=seed)
                times.append(time.perf_counter() - start)
                best = max(best, g.modularity(part.membership, weights="weight"))
            metric("algorithm_s", f"{statistics.median(times):.3f}")
            metric("modularity", f"{best:.6f}")
        else:
            with Stopwatch("algorithm_s"):
                values = run_igraph(kind, g)
            check(values)
    elif peer == "graph-tool":
        with Stopwatch("load_s"):
            gt, g = graph_tool_graph(path, kind)
        if kind == "load":
            return
        with Stopwatch("algorithm_s"):
            values = run_graph_tool(gt, kind, g)
        check(values)
    else:
        raise SystemExit(f"analyses_peers.py: unknown peer {peer}")


if __name__ == "__main__":
    main()
