# networkx on a directed multigraph. Input: first line "n k", then one
# "s d" line per edge (the edge row is the line's position). Output per node:
# "node out_count in_count" with its out- and in-edges (self-loops and
# parallel edges counted each), then "top_in ..." and "top_out ...": the k
# nodes of highest in- and out-degree, ties by node order.
import sys

import networkx as nx

lines = open(sys.argv[1]).read().split("\n")
n, k = (int(x) for x in lines[0].split())
g = nx.MultiDiGraph()
g.add_nodes_from(range(n))
for row, line in enumerate(l for l in lines[1:] if l.strip()):
    s, d = (int(x) for x in line.split())
    g.add_edge(s, d, key=row)
out = []
for v in range(n):
    out.append("%d %d %d" % (v, len(list(g.out_edges(v, keys=True))), len(list(g.in_edges(v, keys=True)))))
for name, deg in (("top_in", g.in_degree), ("top_out", g.out_degree)):
    ranked = sorted(range(n), key=lambda v: (-deg(v), v))[:k]
    out.append(name + " " + " ".join(str(v) for v in ranked))
sys.stdout.write("\n".join(out) + "\n")
