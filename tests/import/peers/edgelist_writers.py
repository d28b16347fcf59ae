# Writes an edge list the way a data scientist's tool does, into the folder
# named on the first line of the file given as the one argument, after the
# writer's name ("networkx", "pandas", or "pandas-eu": to_csv as in a
# European locale, semicolons, decimal commas, a byte-order mark and CRLF). Prints the edges written as JSON:
# {"nodes": count, "edges": [[source, target, {attribute: value}], ...]}.
import json
import random
import sys

writer, out = open(sys.argv[1]).read().split(None, 1)
out = out.strip()
rng = random.Random(11)
edges = []
if writer == "networkx":
    import networkx as nx

    G = nx.Graph()
    while G.number_of_edges() < 150:
        a, b = "n%d" % rng.randrange(60), "n%d" % rng.randrange(60)
        if a == b or G.has_edge(a, b):
            continue
        attrs = {"weight": round(rng.uniform(0.1, 9.9), 3), "kind": rng.choice(["friend", "foe", "kin"])}
        if rng.random() < 0.2:
            attrs["seen"] = rng.random() < 0.5
        G.add_edge(a, b, **attrs)
    nx.write_edgelist(G, out + "/edges.txt")
    edges = [[a, b, d] for a, b, d in G.edges(data=True)]
    nodes = G.number_of_nodes()
else:
    import pandas as pd

    rows = {"source": [], "target": [], "weight": []}
    pairs = set()
    while len(pairs) < 120:
        s, t = "p%d" % rng.randrange(40), "p%d" % rng.randrange(40)
        if s == t or (s, t) in pairs or (t, s) in pairs:
            continue
        pairs.add((s, t))
        rows["source"].append(s)
        rows["target"].append(t)
        rows["weight"].append(round(rng.uniform(0, 5), 2))
    df = pd.DataFrame(rows)
    if writer == "pandas-eu":
        df["weight"] = [round(w * 1.37, 4) for w in df["weight"]]
        rows["weight"] = list(df["weight"])
        df.to_csv(out + "/edges.csv", sep=";", decimal=",", encoding="utf-8-sig", lineterminator="\r\n")
    else:
        df.to_csv(out + "/edges.csv")
    edges = [[s, t, {"weight": w}] for s, t, w in zip(rows["source"], rows["target"], rows["weight"])]
    nodes = len(set(rows["source"]) | set(rows["target"]))
print(json.dumps({"nodes": nodes, "edges": edges}))
