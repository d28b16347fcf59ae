#!/usr/bin/python3
"""Peers beside the qualification benchmark. After `orbel-graph bench --keep`,
python3-igraph and python3-graph-tool load the same generated CSV table set
(both tables read whole by pandas, the graph built over the node table's IDs),
then run degree, weak and strong components, PageRank and (igraph) Leiden on
the undirected projection, and graph-tool's sfdp_layout when the graph has at
most 100,000 nodes (it takes minutes above that). Each stage is printed beside
our own stage time from the benchmark report, as the ratio peer / ours (above
1: we are faster), with the aim it is held to; then the report's four
targets with the share of each target used.

    bench/bench_peers.py REPORT [--source DIR] [--skip PEER]

REPORT is the benchmark's JSON report; DIR the kept source-csv folder
(default: source-csv beside the report's bundle). --skip igraph or
graph-tool leaves that peer out."""

import argparse
import json
import os
import sys
import time

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers"))
from peer_io import import_graph_tool  # noqa: E402

SFDP_MAX_NODES = 100_000


def stage_sum(report, prefix):
    """Our seconds: the sum over the report's stages whose label starts with PREFIX."""
    total = 0.0
    for s in report["stages"]:
        if isinstance(s.get("stage"), str) and s["stage"].startswith(prefix):
            v = s.get("seconds")
            total += v if isinstance(v, (int, float)) else 0.0
    return total


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


def read_tables(folder):
    nodes = pd.read_csv(os.path.join(folder, "nodes.csv"), engine="c")
    edges = pd.read_csv(os.path.join(folder, "edges.csv"), engine="c")
    return nodes, edges


def endpoint_indices(nodes, edges):
    """Source and target as node-table row numbers; edges with an unknown endpoint dropped."""
    index = pd.Index(nodes["id"])
    src = index.get_indexer(edges["source"])
    dst = index.get_indexer(edges["target"])
    keep = (src >= 0) & (dst >= 0)
    return np.column_stack([src[keep], dst[keep]]).astype(np.int64)


def igraph_stages(folder):
    import igraph

    def load():
        nodes, edges = read_tables(folder)
        g = igraph.Graph(n=len(nodes), edges=endpoint_indices(nodes, edges), directed=True)
        return g

    t = {}
    t["import"], g = timed(load)
    t["degree+wcc+scc"], _ = timed(
        lambda: (g.degree(mode="all"), g.connected_components(mode="weak"), g.connected_components(mode="strong"))
    )
    t["pagerank"], _ = timed(lambda: g.pagerank())

    def leiden():
        u = g.as_undirected(mode="collapse")
        return u.community_leiden(objective_function="modularity", n_iterations=-1)

    t["leiden"], _ = timed(leiden)
    return t, g.vcount()


def graph_tool_stages(folder):
    gt = import_graph_tool()

    def load():
        nodes, edges = read_tables(folder)
        g = gt.Graph(directed=True)
        g.add_vertex(len(nodes))
        g.add_edge_list(endpoint_indices(nodes, edges))
        return g

    t = {}
    t["import"], g = timed(load)
    t["degree+wcc+scc"], _ = timed(
        lambda: (
            g.get_total_degrees(g.get_vertices()),
            gt.label_components(g, directed=False),
            gt.label_components(g, directed=True),
        )
    )
    t["pagerank"], _ = timed(lambda: gt.pagerank(g))
    if g.num_vertices() <= SFDP_MAX_NODES:
        t["layout"], _ = timed(lambda: gt.sfdp_layout(gt.GraphView(g, directed=False)))
    return t, g.num_vertices()


STAGES = [
    # (key, our stage prefixes, aim as "at least N× faster than the faster peer")
    ("import", ["import"], 3.0),
    ("degree+wcc+scc", ["analysis degree", "analysis wcc", "analysis scc"], 5.0),
    ("pagerank", ["analysis pagerank"], 3.0),
    ("leiden", ["analysis leiden"], 3.0),
    ("layout", ["all-node layout"], None),
]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("report")
    ap.add_argument("--source")
    ap.add_argument("--skip", action="append", default=[], choices=["igraph", "graph-tool"])
    args = ap.parse_args()
    with open(args.report, encoding="utf-8") as f:
        report = json.load(f)
    source = args.source or os.path.join(os.path.dirname(report["import"]["dataset"]), "source-csv")
    if not os.path.exists(os.path.join(source, "nodes.csv")):
        sys.exit(f"no generated source at {source}: run `orbel-graph bench --keep` first, or give --source")

    peers = {}
    if "igraph" not in args.skip:
        peers["igraph"], n = igraph_stages(source)
    if "graph-tool" not in args.skip:
        peers["graph-tool"], n = graph_tool_stages(source)
    if peers and n != report["import"]["nodes"]:
        print(f"note: peers loaded {n} nodes, the bundle holds {report['import']['nodes']}")

    print(f"{'stage':<16} {'ours':>9}  " + "  ".join(f"{p:>22}" for p in peers) + "  aim")
    for key, prefixes, aim in STAGES:
        ours = sum(stage_sum(report, p) for p in prefixes)
        cells, ratios = [], []
        for p, times in peers.items():
            if key not in times:
                cells.append(f"{'-':>22}")
                continue
            ratio = times[key] / ours if ours > 0 else float("inf")
            ratios.append(ratio)
            cells.append(f"{times[key]:>9.2f}s ({ratio:>7.2f}x)")
        verdict = ""
        if aim is not None and ratios:
            verdict = f">= {aim:.0f}x faster than the faster peer: {'met' if min(ratios) >= aim else 'NOT met'}"
        print(f"{key:<16} {ours:>8.2f}s  " + "  ".join(cells) + f"  {verdict}")

    print("targets (aim: measured at most half the target at node-scale)")
    for name, t in sorted(report["targets_3_3"].items()):
        measured = next(v for k, v in t.items() if k != "target")
        share = "-" if measured is None else f"{measured / t['target']:.1%}"
        shown = "null" if measured is None else f"{measured:.2f}s"
        print(f"  {name:<30} {shown:>10} of {t['target']:>4}s  ({share})")


if __name__ == "__main__":
    main()
