#!/usr/bin/python3
"""Peer of bench/community_bench: numpy, python3-igraph and scipy on the raw
arrays the benchmark wrote.

    community_peers.py DIR REPEATS IGRAPH_EDGES REGION_NODES X0 Y0 X1 Y1 RCM_MEMBERS

DIR holds community-labels.u32, community-src.u32, community-dst.u32,
community-positions.f32 (x, y pairs) and community-rcm-edges.u32 (i, j
pairs). Prints METRIC lines, each the fastest of REPEATS runs in seconds:
numpy_pairs_s (numpy.unique with counts of label[src] << 32 | label[dst] over
all edges), igraph_contract_s (Graph.contract_vertices by the labels, then
simplify(combine_edges="sum") of the unit edge weights, on the first
IGRAPH_EDGES edges; building the graph is not timed), numpy_cells_s (the cell
key of each of the first REGION_NODES nodes in a 400 x 400 grid over the view
and numpy.unique with counts of the keys) and scipy_rcm_s
(scipy.sparse.csgraph.reverse_cuthill_mckee of the member adjacency)."""

import sys
import time

import numpy as np

from peer_io import metric

GRID = 400


def fastest(repeats, work, prepare=None):
    best = float("inf")
    for _ in range(repeats):
        arg = prepare() if prepare else None
        start = time.perf_counter()
        work(arg)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    d = sys.argv[1]
    repeats, igraph_edges, region_nodes = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    x0, y0, x1, y1 = (np.float32(v) for v in sys.argv[5:9])
    rcm_members = int(sys.argv[9])
    labels = np.fromfile(f"{d}/community-labels.u32", dtype=np.uint32)
    src = np.fromfile(f"{d}/community-src.u32", dtype=np.uint32)
    dst = np.fromfile(f"{d}/community-dst.u32", dtype=np.uint32)

    def pairs(_):
        keys = (labels[src].astype(np.uint64) << np.uint64(32)) | labels[dst].astype(np.uint64)
        np.unique(keys, return_counts=True)

    metric("numpy_pairs_s", f"{fastest(repeats, pairs):.6f}")

    pos = np.fromfile(f"{d}/community-positions.f32", dtype=np.float32).reshape(-1, 2)[:region_nodes]
    lab = labels[:region_nodes].astype(np.uint64)

    def cells(_):
        sx = np.float32(GRID) / max(x1 - x0, np.float32(1e-12))
        sy = np.float32(GRID) / max(y1 - y0, np.float32(1e-12))
        fx = (pos[:, 0] - x0) * sx
        fy = (pos[:, 1] - y0) * sy
        inside = (fx >= 0) & (fy >= 0) & (fx < GRID) & (fy < GRID)
        cell = fx[inside].astype(np.uint64) + np.uint64(GRID) * fy[inside].astype(np.uint64)
        np.unique((cell << np.uint64(32)) | lab[inside], return_counts=True)

    metric("numpy_cells_s", f"{fastest(repeats, cells):.6f}")

    from scipy.sparse import csr_matrix
    from scipy.sparse.csgraph import reverse_cuthill_mckee
    e = np.fromfile(f"{d}/community-rcm-edges.u32", dtype=np.uint32).astype(np.int64).reshape(-1, 2)
    rows = np.concatenate([e[:, 0], e[:, 1]])
    cols = np.concatenate([e[:, 1], e[:, 0]])
    a = csr_matrix((np.ones(len(rows)), (rows, cols)), shape=(rcm_members, rcm_members))
    metric("scipy_rcm_s", f"{fastest(repeats, lambda _: reverse_cuthill_mckee(a, symmetric_mode=True)):.6f}")

    try:
        import igraph
    except ImportError:
        print("python3-igraph is missing (scripts/install-peers.sh)", file=sys.stderr)
        return
    edges = np.column_stack((src[:igraph_edges], dst[:igraph_edges])).astype(np.int64)
    base = igraph.Graph(n=len(labels), edges=edges, directed=True)
    base.es["weight"] = 1
    mapping = labels.astype(np.int64).tolist()

    def contract(g):
        g.contract_vertices(mapping)
        g.simplify(combine_edges="sum")

    metric("igraph_contract_s", f"{fastest(repeats, contract, prepare=base.copy):.6f}")


if __name__ == "__main__":
    main()
