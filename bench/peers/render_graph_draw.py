#!/usr/bin/python3
"""Peer: graph-tool's graph_draw (cairo) writing a PNG of given positions.

    render_graph_draw.py POSITIONS.npy EDGES.npy WIDTH HEIGHT OUT.png [EDGE_PEN_WIDTH]

POSITIONS holds float32 x, y pairs and EDGES uint32 source, target pairs, flat. Prints the seconds of
graph_draw alone as METRIC draw_s."""

import sys
import warnings

# graph_draw to a file needs cairo only. Without a GTK typelib, gi raises
# ValueError, which graph-tool's optional GTK import does not catch; turn it
# into the ImportError that import expects.
try:
    import gi

    _require_version = gi.require_version

    def _without_gtk(namespace, version):
        try:
            return _require_version(namespace, version)
        except ValueError as e:
            raise ImportError(str(e)) from e

    gi.require_version = _without_gtk
except ImportError:
    pass
warnings.simplefilter("ignore", RuntimeWarning)

import graph_tool.all as gt  # noqa: E402
import numpy as np  # noqa: E402

from peer_io import Stopwatch  # noqa: E402

pos_path, edges_path, width, height, out = sys.argv[1:6]
pen_width = float(sys.argv[6]) if len(sys.argv) > 6 else 0.5
positions = np.load(pos_path).reshape(-1, 2)
edges = np.load(edges_path).astype(np.int64).reshape(-1, 2)
g = gt.Graph(directed=True)
g.add_vertex(len(positions))
g.add_edge_list(edges)
pos = g.new_vertex_property("vector<double>")
pos.set_2d_array(positions.astype(np.float64).T)
with Stopwatch("draw_s"):
    gt.graph_draw(g, pos=pos, output_size=(int(width), int(height)), output=out, vertex_size=2,
                  edge_pen_width=pen_width, fit_view=True)
