# networkx's karate club graph, undirected. Input: k. Output: "n m", one "u v" line per
# edge in networkx's own order (the stored order of the test's bundle), then
# per node "v degree" followed by its neighbours ascending, then "top k" and
# the k nodes of highest degree, ties by node order.
import sys

import networkx as nx

k = int(open(sys.argv[1]).read().strip() or "5")
g = nx.karate_club_graph()
n = g.number_of_nodes()
edges = list(g.edges())
out = ["%d %d" % (n, len(edges))]
out += ["%d %d" % e for e in edges]
for v in range(n):
    out.append(" ".join(str(x) for x in [v, g.degree(v)] + sorted(g.neighbors(v))))
ranked = sorted(range(n), key=lambda v: (-g.degree(v), v))[:k]
out.append("top " + " ".join(str(v) for v in ranked))
sys.stdout.write("\n".join(out) + "\n")
