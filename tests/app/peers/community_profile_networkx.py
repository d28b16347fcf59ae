# Test-only peer: the cut, volume, conductance and internal density of node
# groups by networkx. Input: JSON {"n": nodes, "edges": [[s, d], ...],
# "groups": [[member, ...], ...]}. Output: one line per group,
# "cut volume conductance density" (density "-" for groups below 2 members).
# The cut and conductance are taken on a MultiGraph with one undirected edge
# per directed edge; the density on the induced MultiDiGraph.
import json
import sys

import networkx as nx

data = json.load(open(sys.argv[1]))
undirected = nx.MultiGraph()
undirected.add_nodes_from(range(data["n"]))
directed = nx.MultiDiGraph()
directed.add_nodes_from(range(data["n"]))
for s, d in data["edges"]:
    undirected.add_edge(s, d)
    directed.add_edge(s, d)
for group in data["groups"]:
    cut = nx.cut_size(undirected, group)
    volume = nx.volume(undirected, group)
    conductance = nx.conductance(undirected, group)
    density = nx.density(directed.subgraph(group)) if len(group) >= 2 else "-"
    print(cut, volume, repr(conductance), density if density == "-" else repr(density))
