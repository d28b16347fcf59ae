# Reads an exported GraphML file with networkx and prints its counts. The
# argument names a file holding the GraphML path.
import sys

import networkx as nx

path = open(sys.argv[1]).read().strip()
g = nx.read_graphml(path)
print(f"nodes {g.number_of_nodes()} edges {g.number_of_edges()} directed {g.is_directed()}")
