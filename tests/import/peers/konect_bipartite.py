# Builds networkx's bipartite graph from the rows of a KONECT bipartite file
# (its path is the one line of the file given as the one argument): the
# first column's vertices on side 0, the second's on side 1, every row an
# edge of a multigraph, as KONECT lists multiple edges row by row. Prints
# JSON: {"nodes": [[side, vertex], ...], "edges": [[left vertex, right
# vertex], ...]}, vertices as the file writes them.
import json
import sys

import networkx as nx
from networkx.algorithms import bipartite

path = open(sys.argv[1]).read().strip()
G = nx.MultiGraph()
for line in open(path):
    if line.startswith("%") or not line.strip():
        continue
    u, v = line.split()[:2]
    G.add_node(("left", u), bipartite=0)
    G.add_node(("right", v), bipartite=1)
    G.add_edge(("left", u), ("right", v))
assert bipartite.is_bipartite(G)
left = {n for n, d in G.nodes(data=True) if d["bipartite"] == 0}
nodes = [[n[0], n[1]] for n in G.nodes]
edges = []
for a, b in G.edges():
    if a not in left:
        a, b = b, a
    edges.append([a[1], b[1]])
print(json.dumps({"nodes": nodes, "edges": edges}))
