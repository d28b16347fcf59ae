# Reads one exported graph file with a graph library and prints it in a form
# that does not depend on the order of the file: the direction, then one line
# per node and per edge (sorted), each value with the Python type the library
# gave it. The argument names a file holding "reader path", the reader being
# networkx-graphml, networkx-gexf or igraph-graphml.
#
# Edge IDs the libraries copy from the XML `id` into the edge's attributes are
# left out: they name the edge, they are no column of it. igraph fills a
# vertex or edge without a value with NaN or the empty text; those are left
# out as the missing values they stand for.
import math
import sys

reader, path = open(sys.argv[1]).read().split(maxsplit=1)
path = path.strip()


def value_text(v):
    if isinstance(v, bool):
        return "bool:%s" % v
    if isinstance(v, int):
        return "int:%d" % v
    if isinstance(v, float):
        return "float:%.17g" % v
    if isinstance(v, str):
        return "str:" + v
    return "%s:%r" % (type(v).__name__, v)


def attrs_text(d, drop):
    parts = []
    for k in sorted(d):
        v = d[k]
        if k in drop:
            continue
        if reader.startswith("igraph") and ((isinstance(v, float) and math.isnan(v)) or v == "" or v is None):
            continue
        parts.append("%s=%s" % (k, value_text(v)))
    return "\t".join(parts)


lines = []
if reader.startswith("networkx"):
    import networkx as nx

    G = nx.read_graphml(path) if reader == "networkx-graphml" else nx.read_gexf(path)
    directed = G.is_directed()
    for n, d in G.nodes(data=True):
        lines.append("node\t%s\t%s" % (n, attrs_text(d, ())))
    for a, b, d in G.edges(data=True):
        if not directed and b < a:
            a, b = b, a
        lines.append("edge\t%s\t%s\t%s" % (a, b, attrs_text(d, ("id",))))
elif reader == "igraph-graphml":
    import igraph

    g = igraph.Graph.Read_GraphML(path)
    directed = g.is_directed()
    ids = g.vs["id"]
    for v in g.vs:
        lines.append("node\t%s\t%s" % (v["id"], attrs_text(v.attributes(), ("id",))))
    for e in g.es:
        a, b = ids[e.source], ids[e.target]
        if not directed and b < a:
            a, b = b, a
        lines.append("edge\t%s\t%s\t%s" % (a, b, attrs_text(e.attributes(), ("id",))))
else:
    sys.exit("unknown reader " + reader)

print("directed" if directed else "undirected")
for line in sorted(lines):
    print(line)
