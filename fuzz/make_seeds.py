"""Small seed inputs for the fuzz targets, written by networkx and igraph.

Run with Debian's interpreter: /usr/bin/python3 fuzz/make_seeds.py fuzz/corpus
Each target's folder gets a few files of a few hundred bytes; the test data
files are added by scripts/fuzz.sh.
"""
import io
import json
import os
import struct
import sys

import warnings

import networkx as nx

warnings.simplefilter("ignore")

try:
    import igraph
except ImportError:  # igraph is optional: networkx alone covers every format
    igraph = None


def graphs():
    g = nx.Graph(name="seed")
    g.add_node(0, label="zero", size=1.5, flag=True, rank=3)
    g.add_node(1, label="one", size=-2.0, flag=False, rank=18446744073709551615 // 2)
    g.add_node("x y", label="caf\u00e9", size=0.0, flag=True, rank=-1)
    g.add_edge(0, 1, weight=2.5, kind="a")
    g.add_edge(1, "x y", weight=-1.0, kind="b")
    g.add_edge("x y", "x y", weight=0.0, kind="loop")
    d = nx.MultiDiGraph()
    d.add_edge("a", "b", key="e1", weight=1)
    d.add_edge("a", "b", key="e2", weight=2)
    d.add_edge("b", "c", key="e3", weight=3)
    return {"undirected": g, "multidirected": d, "path": nx.path_graph(4)}


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(os.path.join(folder, name), mode) as f:
        f.write(data)


def hnsw_dump(points, point_bytes, m, links0, upper):
    """An HNSW index dump as hnswlib writes it: `links0[i]` the level-0
    neighbours of element i, `upper[i]` its lists for levels 1, 2, ..."""
    import math
    max_m0 = 2 * m
    links_bytes = 4 + 4 * max_m0
    element = links_bytes + point_bytes + 8
    top = max(len(u) for u in upper)
    enter = next(i for i, u in enumerate(upper) if len(u) == top)
    out = struct.pack("<6Q", 0, points, points, element, links_bytes + point_bytes, links_bytes)
    out += struct.pack("<iI3Qd Q".replace(" ", ""), top, enter, m, max_m0, m, 1 / math.log(m), 40)
    for i in range(points):
        ids = links0[i] + [0] * (max_m0 - len(links0[i]))
        point = bytes((i * 29 + k * 7) % 251 for k in range(point_bytes))
        out += struct.pack(f"<I{max_m0}I", len(links0[i]), *ids) + point + struct.pack("<Q", i)
    for i in range(points):
        blocks = b"".join(struct.pack(f"<I{m}I", len(level), *(level + [0] * (m - len(level)))) for level in upper[i])
        out += struct.pack("<I", len(blocks)) + blocks
    return out


def text_of(writer, graph, **kwargs):
    buf = io.BytesIO()
    writer(graph, buf, **kwargs)
    return buf.getvalue()


def main(out):
    for name, g in graphs().items():
        write(f"{out}/graphml", f"nx-{name}.graphml", text_of(nx.write_graphml, g))
        write(f"{out}/gexf", f"nx-{name}.gexf", text_of(nx.write_gexf, g))
        write(f"{out}/gml", f"nx-{name}.gml", "\n".join(nx.generate_gml(g)) + "\n")
        simple = nx.Graph(g) if not g.is_directed() else nx.DiGraph(g)
        write(f"{out}/pajek", f"nx-{name}.net", "\n".join(nx.generate_pajek(simple)) + "\n")
        doc = json.dumps(nx.node_link_data(g))
        write(f"{out}/node_link", f"nx-{name}.json", doc)
        write(f"{out}/json", f"nx-{name}.json", doc)
        lines = "\n".join(nx.generate_edgelist(g, data=["weight"])) + "\n"
        write(f"{out}/edge_list", f"nx-{name}.txt", lines)
        write(f"{out}/edge_list_sniff", f"nx-{name}", b"\x02" + lines.encode())
        csv = "source,target,weight\n" + "".join(f"{u},{v},{w}\n" for u, v, w in g.edges(data="weight"))
        write(f"{out}/edge_list", f"nx-{name}.csv", csv)
        write(f"{out}/edge_list_sniff", f"nx-{name}-csv", b"\x42" + csv.encode())
    if igraph is not None:
        ring = igraph.Graph.Ring(5, directed=True)
        ring.vs["name"] = [f"v{i}" for i in range(5)]
        ring.es["weight"] = [0.5, 1, 2, 3.25, -4]
        for fmt, folder, ext in (("graphml", "graphml", "graphml"), ("gml", "gml", "gml"), ("pajek", "pajek", "net"),
                                 ("ncol", "edge_list", "txt")):
            path = f"{out}/{folder}/igraph-ring.{ext}"
            os.makedirs(os.path.dirname(path), exist_ok=True)
            ring.write(path, format=fmt)
    hello = json.dumps({"type": "hello", "protocol": 1, "client": "fuzz"}).encode()
    request = json.dumps({"id": 1, "tool": "dataset_info", "args": {}}).encode()
    frames = b"".join(struct.pack(">I", len(b)) + b for b in (hello, request))
    write(f"{out}/control_frame", "two-frames", frames)
    write(f"{out}/control_frame", "empty-frame", struct.pack(">I", 0))
    write(f"{out}/script", "tour.txt", "clear all; window off; loadview default\nclear filters; clear selection; fit\n")
    ring0 = [[(i + 1) % 6, (i + 5) % 6] for i in range(6)]
    levels = [[[3]], [], [], [[0]], [], []]
    write(f"{out}/hnsw_dump", "six-vectors", hnsw_dump(6, 8, 2, ring0, levels))
    write(f"{out}/hnsw_dump", "six-points", hnsw_dump(6, 16, 2, ring0, levels))
    write(f"{out}/script", "comments.txt", "# nothing here\n\n  # nor here ; at all\nzoom 2\ncenter \"caf\u00e9\"\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus")
