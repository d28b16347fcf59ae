# Reads the nodes.csv and edges.csv of the folder named on the input's one
# line into networkx's MultiDiGraph, which keeps self-loops and parallel
# edges: prints its nodes, edges, self-loops and distinct ordered pairs.
import csv
import sys

import networkx as nx

folder = open(sys.argv[1], encoding="utf-8").read().strip()
G = nx.MultiDiGraph()
with open(f"{folder}/nodes.csv", encoding="utf-8") as f:
    G.add_nodes_from(r["id"] for r in csv.DictReader(f))
with open(f"{folder}/edges.csv", encoding="utf-8") as f:
    G.add_edges_from((r["source"], r["target"]) for r in csv.DictReader(f))
print(G.number_of_nodes(), G.number_of_edges(), nx.number_of_selfloops(G), nx.DiGraph(G).number_of_edges())
