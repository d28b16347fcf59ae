#!/usr/bin/python3
"""Peers of bench/temporal_bench.cpp.

    temporal_peers.py leiden SLICE_DIR COUNT
        python3-igraph community_leiden (modularity, n_iterations=-1) on each
        slice graph SLICE_DIR/slice<k>.txt ("u v" lines, loops dropped;
        parallel edges merged, their count the weight): METRIC seconds<k>,
        modularity<k>, and algorithm_s (their sum).
    temporal_peers.py diff WORK_DIR
        numpy / pandas doing the key work of a version comparison on
        WORK_DIR/older.txt, newer.txt (edge lists of node IDs) and
        older_nodes.txt, newer_nodes.txt (one ID per line): the node-ID join,
        unique packed pair keys, isin, the in-degree z changes.
"""

import os
import sys
import time

from peer_io import metric


def leiden(folder, count):
    import igraph

    total = 0.0
    for k in range(count):
        path = os.path.join(folder, f"slice{k}.txt")
        with open(path, "rb") as f:
            g = igraph.Graph.Read_Edgelist(f, directed=False)
        g.es["weight"] = 1.0
        g.simplify(multiple=True, loops=True, combine_edges={"weight": "sum"})
        start = time.perf_counter()
        part = g.community_leiden(objective_function="modularity", weights="weight", n_iterations=-1)
        seconds = time.perf_counter() - start
        total += seconds
        q = g.modularity(part.membership, weights="weight") if g.ecount() else 0.0
        metric(f"seconds{k}", f"{seconds:.3f}")
        metric(f"modularity{k}", f"{q:.6f}")
    metric("algorithm_s", f"{total:.3f}")


def diff(folder):
    import numpy as np
    import pandas as pd

    load = time.perf_counter()
    older_ids = np.loadtxt(os.path.join(folder, "older_nodes.txt"), dtype=np.int64)
    newer_ids = np.loadtxt(os.path.join(folder, "newer_nodes.txt"), dtype=np.int64)
    older = pd.read_csv(os.path.join(folder, "older.txt"), sep=" ", header=None, names=["s", "d"], dtype=np.int64)
    newer = pd.read_csv(os.path.join(folder, "newer.txt"), sep=" ", header=None, names=["s", "d"], dtype=np.int64)
    metric("load_s", f"{time.perf_counter() - load:.3f}")

    start = time.perf_counter()
    old_index = pd.Series(np.arange(len(older_ids), dtype=np.int64), index=older_ids)
    new_index = pd.Series(np.arange(len(newer_ids), dtype=np.int64), index=newer_ids)
    node_map = old_index.reindex(newer_ids).to_numpy()  # NaN where unmatched
    matched = ~np.isnan(node_map)
    o_s = old_index.reindex(older.s).to_numpy(np.int64)
    o_d = old_index.reindex(older.d).to_numpy(np.int64)
    older_keys = np.unique((o_s.astype(np.uint64) << np.uint64(32)) | o_d.astype(np.uint64))
    n_s = new_index.reindex(newer.s).to_numpy(np.int64)
    n_d = new_index.reindex(newer.d).to_numpy(np.int64)
    newer_keys = np.unique((n_s.astype(np.uint64) << np.uint64(32)) | n_d.astype(np.uint64))
    ts, td = node_map[n_s], node_map[n_d]
    ok = ~(np.isnan(ts) | np.isnan(td))
    translated = (ts[ok].astype(np.uint64) << np.uint64(32)) | td[ok].astype(np.uint64)
    kept = np.zeros(len(n_s), dtype=bool)
    kept[ok] = np.isin(translated, older_keys)
    common = np.isin(np.unique(translated), older_keys).sum()

    def z(index_of_dst, n):
        deg = np.bincount(index_of_dst, minlength=n).astype(np.float64)
        return (deg - deg.mean()) / max(deg.std(), 1e-12)

    zo, zn = z(o_d, len(older_ids)), z(n_d, len(newer_ids))
    dz = zn[matched] - zo[node_map[matched].astype(np.int64)]
    order = np.argsort(-dz, kind="stable")
    rising, falling = order[:25], order[::-1][:25]
    metric("algorithm_s", f"{time.perf_counter() - start:.3f}")
    metric("pairs_added", len(newer_keys) - common)
    metric("pairs_removed", len(older_keys) - common)
    metric("kept", int(kept.sum()))
    metric("movers", len(rising) + len(falling))


def main():
    if sys.argv[1] == "leiden":
        leiden(sys.argv[2], int(sys.argv[3]))
    else:
        diff(sys.argv[2])


if __name__ == "__main__":
    main()
