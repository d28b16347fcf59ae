#!/usr/bin/python3
"""Peers of bench/embedding_bench on the same input in the same run.

    embedding_peers.py fastrp EDGE_LIST NODES DIM HOPS
    embedding_peers.py hnsw ROWS NODES DIM M EF QUERIES
    embedding_peers.py scan ROWS NODES DIM QUERIES

fastrp: the FastRP recurrence with python3-scipy sparse products over the
symmetric simple graph of the "u v" list (loops dropped, each neighbour
once), started from a python3-sklearn SparseRandomProjection matrix of
density 1/3: X = A X, rows scaled to unit length, summed over HOPS hops, the
sum's rows scaled to unit length and stored as float16. METRIC algorithm_s
(after reading the graph).
hnsw: python3-hnswlib over ROWS (NODES x DIM float32, little-endian; rows of
zeros skipped as ours are), space "cosine", M and ef_construction EF, with
ORBEL_THREADS threads (all when unset): METRIC algorithm_s (the build), then
query_ms (mean of QUERIES single queries, k 10, ef 64) and recall10 against
numpy's exact top 10.
scan: numpy E @ q with argpartition for the top 10 over the same rows:
METRIC rows_per_s (mean over QUERIES queries) and algorithm_s."""

import os
import sys
import time

import numpy as np

from peer_io import Stopwatch, metric


def symmetric_adjacency(path, n):
    import scipy.sparse as sp

    edges = np.loadtxt(path, dtype=np.int64, ndmin=2)
    u, v = edges[:, 0], edges[:, 1]
    keep = u != v
    u, v = u[keep], v[keep]
    # The list's own numbering: our bundle numbers nodes by first appearance.
    n = max(n, int(edges.max()) + 1) if len(edges) else n
    a = sp.coo_matrix((np.ones(2 * len(u), dtype=np.float32), (np.concatenate([u, v]), np.concatenate([v, u]))),
                      shape=(n, n)).tocsr()
    a.data[:] = 1.0  # each distinct neighbour once
    return a


def unit_rows(x):
    norms = np.sqrt(np.einsum("ij,ij->i", x, x))
    norms[norms == 0] = 1
    return x / norms[:, None]


def fastrp(path, n, dim, hops):
    from sklearn.random_projection import SparseRandomProjection

    a = symmetric_adjacency(path, n)
    n = a.shape[0]
    with Stopwatch("algorithm_s"):
        start = SparseRandomProjection(n_components=dim, density=1 / 3, random_state=1)
        start.fit(np.zeros((1, n), dtype=np.float32))
        x = start.components_.T.toarray().astype(np.float32)
        total = np.zeros((n, dim), dtype=np.float32)
        for _ in range(hops):
            x = unit_rows(a @ x).astype(np.float32)
            total += x
        unit_rows(total).astype(np.float16)


def rows(path, n, dim):
    e = np.fromfile(path, dtype="<f4").reshape(n, dim)
    ids = np.flatnonzero(np.any(e != 0, axis=1))
    return e, ids


def exact_top10(e, q):
    s = e @ q
    top = np.argpartition(-s, 10)[:10]
    return top[np.argsort(-s[top], kind="stable")]


def hnsw(path, n, dim, m, ef, queries):
    import hnswlib

    e, ids = rows(path, n, dim)
    index = hnswlib.Index(space="cosine", dim=dim)
    with Stopwatch("algorithm_s"):
        index.init_index(max_elements=len(ids), M=m, ef_construction=ef)
        index.add_items(e[ids], ids, num_threads=int(os.environ.get("ORBEL_THREADS", "-1")))
    index.set_ef(64)
    rng = np.random.default_rng(1)
    picks = ids[rng.integers(0, len(ids), size=queries)]
    unit = unit_rows(e)
    found = 0
    spent = 0.0
    for p in picks:
        t = time.perf_counter()
        labels, _ = index.knn_query(e[p], k=10)
        spent += time.perf_counter() - t
        found += len(set(labels[0].tolist()) & set(exact_top10(unit, unit[p]).tolist()))
    metric("query_ms", f"{spent / queries * 1000:.4f}")
    metric("recall10", f"{found / (10 * queries):.4f}")


def scan(path, n, dim, queries):
    e, ids = rows(path, n, dim)
    rng = np.random.default_rng(1)
    picks = ids[rng.integers(0, len(ids), size=queries)]
    start = time.perf_counter()
    for p in picks:
        exact_top10(e, e[p])
    seconds = time.perf_counter() - start
    metric("algorithm_s", f"{seconds:.3f}")
    metric("rows_per_s", f"{n * queries / seconds:.1f}")


def main():
    which = sys.argv[1]
    if which == "fastrp":
        fastrp(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    elif which == "hnsw":
        hnsw(sys.argv[2], *map(int, sys.argv[3:8]))
    elif which == "scan":
        scan(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    else:
        raise SystemExit(f"unknown peer {which}")


if __name__ == "__main__":
    main()
