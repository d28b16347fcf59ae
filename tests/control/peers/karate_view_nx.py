# What a view of networkx's karate club graph (undirected) shows, for the view
# edits' test. No input. Output: "n m", one "u v" line per edge in networkx's
# order, then "degree5 <nodes of degree at least 5>", "ego1 <nodes within one
# hop of node 33>", "ego2 <within two hops>", "ego1_edges" and "ego2_edges"
# <the edges among those nodes>, "degree33 <its degree>" and
# "path <hops of a shortest path from node 0 to node 33>".
import sys

import networkx as nx

g = nx.karate_club_graph()
out = ["%d %d" % (g.number_of_nodes(), g.number_of_edges())]
out += ["%d %d" % e for e in g.edges()]
out.append("degree5 %d" % sum(1 for v in g if g.degree(v) >= 5))
out.append("ego1 %d" % nx.ego_graph(g, 33, radius=1).number_of_nodes())
out.append("ego2 %d" % nx.ego_graph(g, 33, radius=2).number_of_nodes())
out.append("ego1_edges %d" % nx.ego_graph(g, 33, radius=1).number_of_edges())
out.append("ego2_edges %d" % nx.ego_graph(g, 33, radius=2).number_of_edges())
out.append("degree33 %d" % g.degree(33))
out.append("path %d" % nx.shortest_path_length(g, 0, 33))
sys.stdout.write("\n".join(out) + "\n")
