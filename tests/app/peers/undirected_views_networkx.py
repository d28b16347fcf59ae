# Test-only peer: what the views of an undirected graph should show, by
# networkx. Input: JSON {"n": nodes, "edges": [[s, d], ...], "groups": [label
# per node]}. Output lines:
#   node v degree k neighbour_1 … neighbour_k   (a self-loop's node twice)
#   block a b edges expected                     (a <= b; the configuration
#       model's d_a·d_b / 2m between two groups, d_a² / 4m inside one)
#   group c density cut conductance              (density "-" below 2 members)
#   graph density modularity
import json
import sys

import networkx as nx

data = json.load(open(sys.argv[1]))
g = nx.MultiGraph()
g.add_nodes_from(range(data["n"]))
g.add_edges_from(data["edges"])
labels = data["groups"]
groups = sorted(set(labels))
members = {c: [v for v in range(data["n"]) if labels[v] == c] for c in groups}
m = g.number_of_edges()
degree_sum = {c: sum(d for _, d in g.degree(members[c])) for c in groups}

neighbours = []
for v in range(data["n"]):
    row = []
    for _, u in g.edges(v):
        row.append(u)
    # A self-loop is one edge with both ends at v: networkx lists it once,
    # the degree counts it twice.
    row += [v] * sum(1 for _, u in g.edges(v) if u == v)
    neighbours.append(sorted(row))

blocks = []
for i, a in enumerate(groups):
    for b in groups[i:]:
        if a == b:
            edges = g.subgraph(members[a]).number_of_edges()
            expected = degree_sum[a] ** 2 / (4.0 * m)
        else:
            edges = sum(1 for s, d in g.edges() if {labels[s], labels[d]} == {a, b})
            expected = degree_sum[a] * degree_sum[b] / (2.0 * m)
        blocks.append({"a": a, "b": b, "edges": edges, "expected": expected})

simple = nx.Graph(g)
profile = {}
for c in groups:
    profile[str(c)] = {
        "density": nx.density(nx.Graph(g.subgraph(members[c]))) if len(members[c]) >= 2 else None,
        "cut": nx.cut_size(g, members[c]),
        "conductance": nx.conductance(g, members[c]),
    }
for v in range(data["n"]):
    print("node", v, g.degree(v), len(neighbours[v]), *neighbours[v])
for b in blocks:
    print("block", b["a"], b["b"], b["edges"], repr(b["expected"]))
for c in groups:
    p = profile[str(c)]
    print("group", c, "-" if p["density"] is None else repr(p["density"]), p["cut"], repr(p["conductance"]))
print("graph", repr(nx.density(simple)), repr(nx.community.modularity(g, [set(members[c]) for c in groups])))
