#!/usr/bin/python3
"""Writes the inputs of scripts/bench.sh. Each kind is written once per size:
an existing output is kept, so a second run of the benchmark skips this.

    gen_inputs.py edge-list   OUT EDGES ints|text    (OUT and OUT.gz)
    gen_inputs.py graph-files DIR EDGES              (g.graphml g.gexf g.gml g.net)
    gen_inputs.py export-graph DIR EDGES             (g.graphml with two node and two edge properties)
    gen_inputs.py table-set   DIR NODES EDGES        (nodes.csv edges.csv graph.json)
    gen_inputs.py rgg         DIR NODES MEAN_DEGREE  (edges.txt graph.dot)
    gen_inputs.py network     DIR NAME               (edges.txt graph.dot nodes.txt)

Edge lists come from bench/gen_edge_list.py (skewed endpoints, one node per
ten edges). Graph files hold EDGES edges over EDGES/10 nodes with a label per
node and a weight per edge. The table set has text IDs and one float column
per table. Random geometric graphs are networkx's random_geometric_graph in
the unit square with the radius that gives the asked mean degree (boundary
effects make it slightly lower); above 200,000 nodes the same graph (uniform
points joined when closer than the radius) is built straight from a scipy
KD-tree, because networkx holds every node and edge as Python objects.
Real networks are graph-tool's collection graphs of that name (karate,
lesmis, football, celegansneural, netscience, power, polblogs, ...), taken
as undirected, without loops, repeated edges or isolated nodes (nodes renumbered
0 ... n-1 in their order there); without graph-tool, karate and lesmis come
from networkx. nodes.txt holds the node count.
Outputs are written to a temporary name and renamed into place, so an
interrupted run leaves nothing that looks finished.
"""

import json
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import gen_edge_list  # noqa: E402  (bench/gen_edge_list.py)


def done(*paths):
    return all(os.path.exists(p) for p in paths)


def commit(tmp, path):
    os.replace(tmp, path)


def edge_list(out, edges, ids):
    if done(out, out + ".gz"):
        return
    tmp = out + ".part"
    gen_edge_list.write_list(tmp, edges, ids == "text", seed=1 if ids == "ints" else 3)
    gen_edge_list.gzip_copy(tmp)
    commit(tmp + ".gz", out + ".gz")
    commit(tmp, out)


def write_lines(path, head, rows, tail):
    tmp = path + ".part"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(head)
        batch = []
        for row in rows:
            batch.append(row)
            if len(batch) >= 65536:
                f.write("".join(batch))
                batch.clear()
        f.write("".join(batch))
        f.write(tail)
    commit(tmp, path)


def graph_files(out_dir, edges):
    names = [os.path.join(out_dir, n) for n in ("g.graphml", "g.gexf", "g.gml", "g.net")]
    if done(*names):
        return
    os.makedirs(out_dir, exist_ok=True)
    nodes = max(1, edges // 10)
    rng = random.Random(42)
    ends = [(rng.randrange(nodes), rng.randrange(nodes), rng.randrange(10000) / 100.0) for _ in range(edges)]
    write_lines(
        names[0],
        '<?xml version="1.0" encoding="UTF-8"?>\n<graphml xmlns="http://graphml.graphdrawing.org/xmlns">\n'
        '<key id="d0" for="node" attr.name="label" attr.type="string"/>\n'
        '<key id="d1" for="edge" attr.name="weight" attr.type="double"/>\n<graph edgedefault="directed">\n',
        (f'<node id="n{i}"><data key="d0">node {i}</data></node>\n' for i in range(nodes)),
        "".join(f'<edge id="e{e}" source="n{u}" target="n{v}"><data key="d1">{w}</data></edge>\n'
                for e, (u, v, w) in enumerate(ends)) + "</graph>\n</graphml>\n")
    write_lines(
        names[1],
        '<?xml version="1.0" encoding="UTF-8"?>\n<gexf xmlns="http://www.gexf.net/1.2draft" version="1.2">\n'
        '<graph defaultedgetype="directed">\n<nodes>\n',
        (f'<node id="n{i}" label="node {i}"/>\n' for i in range(nodes)),
        "</nodes>\n<edges>\n"
        + "".join(f'<edge id="e{e}" source="n{u}" target="n{v}" weight="{w}"/>\n' for e, (u, v, w) in enumerate(ends))
        + "</edges>\n</graph>\n</gexf>\n")
    write_lines(
        names[2], "graph [\n  directed 1\n",
        (f'  node [\n    id {i}\n    label "node {i}"\n  ]\n' for i in range(nodes)),
        "".join(f"  edge [\n    source {u}\n    target {v}\n    weight {w}\n  ]\n" for u, v, w in ends) + "]\n")
    write_lines(
        names[3], f"*Vertices {nodes}\n",
        (f'{i + 1} "node {i}"\n' for i in range(nodes)),
        "*Arcs\n" + "".join(f"{u + 1} {v + 1} {w}\n" for u, v, w in ends))


def export_graph(out_dir, edges):
    """g.graphml: EDGES edges among EDGES / 10 nodes with four properties, two
    per node (label, score) and two per edge (weight, kind): the graph the
    export rows write back out."""
    path = os.path.join(out_dir, "g.graphml")
    if done(path):
        return
    os.makedirs(out_dir, exist_ok=True)
    nodes = max(1, edges // 10)
    rng = random.Random(7)
    kinds = ("follows", "likes", "cites")
    write_lines(
        path,
        '<?xml version="1.0" encoding="UTF-8"?>\n<graphml xmlns="http://graphml.graphdrawing.org/xmlns">\n'
        '<key id="d0" for="node" attr.name="label" attr.type="string"/>\n'
        '<key id="d1" for="node" attr.name="score" attr.type="double"/>\n'
        '<key id="d2" for="edge" attr.name="weight" attr.type="double"/>\n'
        '<key id="d3" for="edge" attr.name="kind" attr.type="string"/>\n<graph edgedefault="directed">\n',
        (f'<node id="n{i}"><data key="d0">node {i}</data><data key="d1">{rng.random():.6f}</data></node>\n'
         for i in range(nodes)),
        "".join(f'<edge id="e{e}" source="n{rng.randrange(nodes)}" target="n{rng.randrange(nodes)}">'
                f'<data key="d2">{rng.randrange(10000) / 100.0}</data><data key="d3">{kinds[e % 3]}</data></edge>\n'
                for e in range(edges)) + "</graph>\n</graphml>\n")


def table_set(out_dir, nodes, edges):
    manifest = os.path.join(out_dir, "graph.json")
    if done(manifest):
        return
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(42)
    write_lines(os.path.join(out_dir, "nodes.csv"), "id,score\n",
                (f"n{i},{rng.randrange(10000) / 100.0}\n" for i in range(nodes)), "")
    write_lines(os.path.join(out_dir, "edges.csv"), "src,dst,w\n",
                (f"n{rng.randrange(nodes)},n{rng.randrange(nodes)},{rng.randrange(1000) / 10.0}\n"
                 for _ in range(edges)), "")
    doc = {
        "format": "property-graph-table-set", "format_version": 1, "directed": True,
        "nodes": {"path": "nodes.csv", "format": "csv", "id": {"field": "id", "type": "utf8"},
                  "properties": {"score": {"type": "float64"}}},
        "edges": {"path": "edges.csv", "format": "csv", "source": "src", "target": "dst",
                  "properties": {"w": {"type": "float64"}},
                  "roles": {"weight": {"field": "w", "kind": "strength"}}},
    }
    with open(manifest + ".part", "w", encoding="ascii") as f:
        json.dump(doc, f, indent=1)
    commit(manifest + ".part", manifest)


def rgg_edges(nodes, radius, seed):
    if nodes <= 200_000:
        import networkx as nx
        g = nx.random_geometric_graph(nodes, radius, seed=seed)
        return list(g.edges())
    import numpy as np
    from scipy.spatial import cKDTree
    pts = np.random.default_rng(seed).random((nodes, 2))
    pairs = cKDTree(pts).query_pairs(radius, output_type="ndarray")
    return pairs.tolist()


def rgg(out_dir, nodes, mean_degree):
    txt, dot = os.path.join(out_dir, "edges.txt"), os.path.join(out_dir, "graph.dot")
    if done(txt, dot):
        return
    os.makedirs(out_dir, exist_ok=True)
    radius = math.sqrt(mean_degree / (math.pi * nodes))
    edges = rgg_edges(nodes, radius, seed=7)
    write_lines(txt, "", (f"{u} {v}\n" for u, v in edges), "")
    dot_file(dot, nodes, edges)


def dot_file(dot, nodes, edges):
    # Every node is declared so that isolated ones are laid out too; no
    # overlap removal, no splines: the layout alone is compared.
    write_lines(dot, "graph G {\n  graph [overlap=true, splines=false];\n  node [shape=point];\n",
                (f"  {i};\n" for i in range(nodes)),
                "".join(f"  {u} -- {v};\n" for u, v in edges) + "}\n")


def network_edges(name):
    try:
        import graph_tool.all as gt
    except ImportError:
        import networkx as nx
        graphs = {"karate": nx.karate_club_graph, "lesmis": nx.les_miserables_graph}
        if name not in graphs:
            sys.exit(f"gen_inputs.py: the network {name} needs graph-tool's collection")
        g = graphs[name]()
        index = {v: i for i, v in enumerate(g.nodes())}
        return [(index[u], index[v]) for u, v in g.edges()]
    g = gt.collection.data[name]
    return [(int(e.source()), int(e.target())) for e in g.edges()]


def network(out_dir, name):
    txt, dot, count = (os.path.join(out_dir, f) for f in ("edges.txt", "graph.dot", "nodes.txt"))
    if done(txt, dot, count):
        return
    os.makedirs(out_dir, exist_ok=True)
    pairs = sorted({(min(u, v), max(u, v)) for u, v in network_edges(name) if u != v})
    index = {v: i for i, v in enumerate(sorted({v for e in pairs for v in e}))}
    edges = [(index[u], index[v]) for u, v in pairs]
    write_lines(txt, "", (f"{u} {v}\n" for u, v in edges), "")
    dot_file(dot, len(index), edges)
    write_lines(count, "", [f"{len(index)}\n"], "")


def main():
    kind, args = sys.argv[1], sys.argv[2:]
    if kind == "edge-list":
        edge_list(args[0], int(args[1]), args[2])
    elif kind == "graph-files":
        graph_files(args[0], int(args[1]))
    elif kind == "export-graph":
        export_graph(args[0], int(args[1]))
    elif kind == "table-set":
        table_set(args[0], int(args[1]), int(args[2]))
    elif kind == "rgg":
        rgg(args[0], int(args[1]), float(args[2]))
    elif kind == "network":
        network(args[0], args[1])
    else:
        sys.exit(f"gen_inputs.py: unknown kind {kind}")


if __name__ == "__main__":
    main()
