#!/usr/bin/python3
"""Peers of `orbel-graph generate`: igraph's random graph generators and
networkx's edge-list and node-link writers.

    generate_peers.py igraph-er  NODES EDGES
    generate_peers.py igraph-ba  NODES EDGES_PER_NODE
    generate_peers.py igraph-sbm NODES BLOCKS EDGES
    generate_peers.py nx-edgelist EDGES_CSV LIMIT OUT
    generate_peers.py nx-nodelink EDGES_CSV LIMIT OUT

The igraph modes build the graph in memory and report its edges. The
networkx modes load the first LIMIT edges of a generated edges.csv with all
their columns (floats as floats, repeated texts shared) into a DiGraph,
untimed, then time the writer alone: `write_edgelist` with "," as delimiter
and the attributes, or `node_link_data` and `json.dump`; the file is synced
before the clock stops, as ours is. Prints "METRIC <key> <value>" lines:
edges, and gen_s or write_s (the measured step alone).
"""

import csv
import json
import os
import sys
import time

from peer_io import metric


def igraph_mode(mode, args):
    import igraph

    t = time.monotonic()
    if mode == "igraph-er":
        g = igraph.Graph.Erdos_Renyi(n=int(args[0]), m=int(args[1]))
    elif mode == "igraph-ba":
        g = igraph.Graph.Barabasi(int(args[0]), int(args[1]))
    else:
        n, blocks, m = int(args[0]), int(args[1]), int(args[2])
        sizes = [n // blocks + (1 if b < n % blocks else 0) for b in range(blocks)]
        # Half of the edges inside blocks, half between them.
        inside = sum(s * (s - 1) // 2 for s in sizes)
        between = n * (n - 1) // 2 - inside
        p_in = min(1.0, m / 2 / inside) if inside else 0.0
        p_out = min(1.0, m / 2 / between) if between else 0.0
        pref = [[p_in if i == j else p_out for j in range(blocks)] for i in range(blocks)]
        g = igraph.Graph.SBM(n, pref, sizes, directed=False, loops=False)
    metric("gen_s", f"{time.monotonic() - t:.3f}")
    metric("edges", g.ecount())


def load_digraph(path, limit):
    import networkx as nx

    g = nx.DiGraph()
    shared = {}
    with open(path, newline="", encoding="utf-8") as f:
        rows = csv.reader(f)
        header = next(rows)
        src, dst = header.index("source"), header.index("target")
        kinds = []
        for name in header:
            kinds.append("float" if name in ("weight", "score", "x2", "x3") else "text")
        for k, row in enumerate(rows):
            if k >= limit:
                break
            attrs = {}
            for i, (name, kind, value) in enumerate(zip(header, kinds, row)):
                if i in (src, dst) or value == "":
                    continue
                if kind == "float":
                    attrs[name] = float(value)
                elif name in ("kind", "region"):
                    attrs[name] = shared.setdefault(value, value)
                else:
                    attrs[name] = value
            g.add_edge(shared.setdefault(row[src], row[src]), shared.setdefault(row[dst], row[dst]), **attrs)
    return g


def networkx_mode(mode, args):
    import networkx as nx

    path, limit, out = args[0], int(args[1]), args[2]
    g = load_digraph(path, limit)
    metric("edges", g.number_of_edges())
    t = time.monotonic()
    if mode == "nx-edgelist":
        with open(out, "wb") as f:
            nx.write_edgelist(g, f, delimiter=",", data=True)
            f.flush()
            os.fsync(f.fileno())
    else:
        with open(out, "w", encoding="utf-8") as f:
            json.dump(nx.node_link_data(g), f)
            f.flush()
            os.fsync(f.fileno())
    metric("write_s", f"{time.monotonic() - t:.3f}")
    metric("bytes", os.path.getsize(out))


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode.startswith("igraph-"):
        igraph_mode(mode, args)
    elif mode in ("nx-edgelist", "nx-nodelink"):
        networkx_mode(mode, args)
    else:
        sys.exit(f"generate_peers.py: unknown mode {mode}")


if __name__ == "__main__":
    main()
