#!/usr/bin/python3
"""The share benchmark's networkx peer: a web viewer's data file of the same
nodes and edges `orbel-graph share --scope all` writes.

    share_networkx.py IN_DIR STRIDE OUT_JSON

Reads positions.csv (id,x,y) and edges.csv (source,target) written by
render_peers.py gen, keeps every STRIDE-th node that has an edge,
gives each a position, an RGBA colour, a size and a label, builds the networkx
graph of those nodes and the edges among them, and writes node_link_data with
json.dump, the positions, colours, sizes and edge ends also as Base64 arrays
(Python's base64) as a WebGL viewer reads them.
"""

import base64
import json
import sys

import networkx as nx
import numpy as np


def main(in_dir, stride, out):
    pos = np.loadtxt(f"{in_dir}/positions.csv", delimiter=",", skiprows=1,
                     converters={0: lambda s: float(s[1:])}, usecols=(1, 2), dtype=np.float32)
    edges = np.loadtxt(f"{in_dir}/edges.csv", delimiter=",", skiprows=1, dtype=np.int64,
                       converters={0: lambda s: int(s[1:]), 1: lambda s: int(s[1:])})
    n = len(pos)
    # The bundle is imported from the edge list alone, so nodes without an
    # edge are not in it; they are left out here too.
    linked = np.zeros(n, dtype=bool)
    linked[edges.ravel()] = True
    chosen = np.flatnonzero(linked)[::stride]
    place = np.full(n, -1, dtype=np.int64)
    place[chosen] = np.arange(len(chosen))
    g = nx.Graph()
    for i, v in enumerate(chosen):
        g.add_node(int(v), x=float(pos[v, 0]), y=float(pos[v, 1]), color="#4c78a8", size=4.0, label=f"n{v}")
    inside = edges[(place[edges[:, 0]] >= 0) & (place[edges[:, 1]] >= 0)]
    g.add_edges_from((int(a), int(b)) for a, b in inside)
    data = nx.node_link_data(g)
    colors = np.tile(np.array([76, 120, 168, 255], dtype=np.uint8), len(chosen))
    sizes = np.full(len(chosen), 4.0, dtype="<f4")
    ends = place[inside].astype("<u4")
    b64 = lambda a: base64.b64encode(a.tobytes()).decode("ascii")
    data["arrays"] = {"positions": b64(pos[chosen].astype("<f4")), "colors": b64(colors), "sizes": b64(sizes),
                      "edges": b64(ends)}
    with open(out, "w") as f:
        f.write("window.DATA = ")
        json.dump(data, f)
        f.write(";\n")
    print(f"METRIC nodes {len(chosen)}")
    print(f"METRIC edges {len(inside)}")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), sys.argv[3])
