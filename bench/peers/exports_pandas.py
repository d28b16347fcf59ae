# pandas DataFrame.to_csv of the tables app_exports_bench writes, of the same
# shapes: the position CSV's id, x, y columns (n rows) and the subgraph's
# nodes (id, score) and edges (id, source, target). The frames are built
# first; only to_csv is timed, the fastest of the given runs.
#   exports_pandas.py OUT_DIR POSITION_ROWS SUB_NODES SUB_EDGES RUNS
import sys

import numpy as np
import pandas as pd

from peer_io import fastest, metric

out_dir, n, sub_nodes, sub_edges, runs = sys.argv[1], *map(int, sys.argv[2:6])
rng = np.random.default_rng(20261217)


def ids(prefix, count):
    return pd.Series(np.arange(count)).map(lambda i: f"{prefix}{i}")


positions = pd.DataFrame({"id": ids("n", n),
                          "x": rng.uniform(-1000, 1000, n).astype(np.float32),
                          "y": rng.uniform(-1000, 1000, n).astype(np.float32)})
metric("positions_to_csv_s", fastest(runs, lambda: positions.to_csv(f"{out_dir}/pandas-positions.csv", index=False)))
del positions

node_ids = ids("n", sub_nodes)
nodes = pd.DataFrame({"id": node_ids, "score": rng.lognormal(0, 2, sub_nodes)})
src = rng.integers(0, sub_nodes, sub_edges)
dst = rng.integers(0, sub_nodes, sub_edges)
edges = pd.DataFrame({"id": ids("e", sub_edges), "source": node_ids.values[src], "target": node_ids.values[dst]})


def write_subgraph():
    nodes.to_csv(f"{out_dir}/pandas-nodes.csv", index=False)
    edges.to_csv(f"{out_dir}/pandas-edges.csv", index=False)


metric("subgraph_to_csv_s", fastest(runs, write_subgraph))
