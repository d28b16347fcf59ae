# Test-only peer: what the desktop's paths that name a direction should read
# on an undirected graph, by networkx. Input: JSON {"n": nodes, "edges":
# [[s, d], ...]}. Output, one line per node:
#   node v degree k1 a_1 … a_k1 k2 b_1 … b_k2
# with the nodes within 1 hop (a, the node itself included) and within 2
# hops (b), ascending.
import json
import sys

import networkx as nx

data = json.load(open(sys.argv[1]))
g = nx.MultiGraph()
g.add_nodes_from(range(data["n"]))
g.add_edges_from(data["edges"])
for v in range(data["n"]):
    one = sorted(nx.ego_graph(g, v, radius=1).nodes())
    two = sorted(nx.ego_graph(g, v, radius=2).nodes())
    print("node", v, g.degree(v), len(one), *one, len(two), *two)
