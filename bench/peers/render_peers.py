#!/usr/bin/python3
"""The render benchmark's input and its peers.

    render_peers.py gen NODES OUT_DIR        random geometric graph, mean degree 6
    render_peers.py graph-tool OUT_DIR SVG   graph_draw of the same graph and positions

`gen` writes edges.csv (source,target), positions.csv (id,x,y) and graph.dot
(the same positions, for `neato -n2`). Points are uniform in a square of side
sqrt(NODES); every pair closer than sqrt(6 / pi) is an edge, so the expected
degree is 6 and there are about 3 * NODES edges. Seeded: the same input on
every run.
"""

import math
import os
import sys
import time

import numpy as np


def gen(n, out):
    from scipy.spatial import cKDTree

    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(20261217)
    side = math.sqrt(n)
    pts = rng.random((n, 2)) * side
    pairs = cKDTree(pts).query_pairs(math.sqrt(6.0 / math.pi), output_type="ndarray")
    pairs = pairs[np.lexsort((pairs[:, 1], pairs[:, 0]))]
    ids = np.arange(n)
    with open(os.path.join(out, "edges.csv"), "w") as f:
        f.write("source,target\n")
        np.savetxt(f, pairs, fmt="n%d,n%d")
    with open(os.path.join(out, "positions.csv"), "w") as f:
        f.write("id,x,y\n")
        np.savetxt(f, np.column_stack([ids, pts]), fmt="n%d,%.6f,%.6f")
    with open(os.path.join(out, "graph.dot"), "w") as f:
        f.write("graph G {\nnode [shape=point, width=0.03];\n")
        # neato -n2 reads pos in points; 10 points per layout unit.
        for i in range(n):
            f.write(f'n{i} [pos="{pts[i, 0] * 10:.3f},{pts[i, 1] * 10:.3f}"];\n')
        for a, b in pairs:
            f.write(f"n{a} -- n{b};\n")
        f.write("}\n")
    print(f"METRIC nodes {n}")
    print(f"METRIC edges {len(pairs)}")


def graph_tool(out, svg):
    # graph-tool's drawing module also loads its GTK window code, and on a
    # machine without GTK's typelib gi raises a ValueError it does not catch;
    # turned into the ImportError it does catch, only the window code is off.
    try:
        import gi

        require = gi.require_version

        def require_or_import_error(namespace, version):
            try:
                require(namespace, version)
            except ValueError as e:
                raise ImportError(str(e))

        gi.require_version = require_or_import_error
    except ImportError:
        pass
    import graph_tool.all as gt

    t0 = time.perf_counter()
    pos = np.loadtxt(os.path.join(out, "positions.csv"), delimiter=",", skiprows=1,
                     converters={0: lambda s: float(s[1:])}, usecols=(1, 2))
    edges = np.loadtxt(os.path.join(out, "edges.csv"), delimiter=",", skiprows=1, dtype=np.int64,
                       converters={0: lambda s: int(s[1:]), 1: lambda s: int(s[1:])})
    g = gt.Graph(directed=False)
    g.add_vertex(len(pos))
    g.add_edge_list(edges)
    p = g.new_vertex_property("vector<double>")
    p.set_2d_array(pos.T.copy())
    t1 = time.perf_counter()
    gt.graph_draw(g, pos=p, output=svg, output_size=(1600, 1200), vertex_size=2, edge_pen_width=0.5)
    t2 = time.perf_counter()
    print(f"METRIC load_s {t1 - t0:.3f}")
    print(f"METRIC draw_s {t2 - t1:.3f}")


if __name__ == "__main__":
    if sys.argv[1] == "gen":
        gen(int(sys.argv[2]), sys.argv[3])
    elif sys.argv[1] == "graph-tool":
        graph_tool(sys.argv[2], sys.argv[3])
    else:
        sys.exit(f"unknown mode {sys.argv[1]}")
