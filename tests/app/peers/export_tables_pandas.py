# Reads the nodes.csv and edges.csv of an exported table-set folder with
# pandas, the null token \N as the only missing value, and prints what it read.
# The argument names a file holding the folder's path.
import math
import sys

import pandas as pd

folder = open(sys.argv[1]).read().strip()
nodes = pd.read_csv(f"{folder}/nodes.csv", na_values=["\\N"], keep_default_na=False,
                    dtype={"id": str, "name": str, "kind": str})
edges = pd.read_csv(f"{folder}/edges.csv", na_values=["\\N"], keep_default_na=False, dtype=str)
print(f"nodes {len(nodes)} edges {len(edges)}")


def text(v):
    return "<null>" if isinstance(v, float) and math.isnan(v) else v


for row in nodes.itertuples(index=False):
    print(f"{row.id}|{text(row.name)}|{text(row.kind)}|{row.score!r}")
last = edges[edges["id"] == "e17"].iloc[0]
print(f"{last['id']} {last['source']} {last['target']}")
