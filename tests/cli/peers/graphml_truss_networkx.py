# The truss number of every edge of an exported GraphML file, from
# networkx's k_truss (the largest k whose k-truss holds the edge), beside the
# exported "truss/truss" edge attribute: prints "source target exported
# networkx" per edge. Input: the path of the GraphML file.
import sys
import networkx as nx

G = nx.read_graphml(open(sys.argv[1]).read().strip())
simple = nx.Graph(G)
simple.remove_edges_from(nx.selfloop_edges(simple))
truss = {}
k = 2
while True:
    T = nx.k_truss(simple, k)
    if T.number_of_edges() == 0:
        break
    for u, v in T.edges():
        truss[frozenset((u, v))] = k
    k += 1
for u, v, data in G.edges(data=True):
    print(u, v, data.get("truss/truss", "-"), truss.get(frozenset((u, v)), "-"))
