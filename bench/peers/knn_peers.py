#!/usr/bin/python3
"""Peers of bench/knn_bench on the same vectors in the same run.

    knn_peers.py hnsw ROWS N DIM K METRIC THREADS
    knn_peers.py brute ROWS N DIM K METRIC

ROWS holds N x DIM float32 values, little-endian, row-major.
hnsw: python3-hnswlib (the same index code as ours), M 24,
ef_construction 200, search breadth max(64, 4 (K + 1)), THREADS threads;
space "cosine" or "l2". Every row is inserted, then every row searched for
its K + 1 nearest. METRIC build_s, search_s and algorithm_s (their sum).
brute: python3-sklearn NearestNeighbors(algorithm="brute", n_jobs=-1) fit on
the rows, then kneighbors of every row (K + 1 neighbours, itself included):
METRIC algorithm_s."""

import sys
import time

import numpy as np

from peer_io import metric


def rows(path, n, dim):
    return np.fromfile(path, dtype="<f4").reshape(n, dim)


def hnsw(path, n, dim, k, space, threads):
    import hnswlib

    x = rows(path, n, dim)
    index = hnswlib.Index(space="cosine" if space == "cosine" else "l2", dim=dim)
    start = time.perf_counter()
    index.init_index(max_elements=n, M=24, ef_construction=200)
    index.add_items(x, np.arange(n), num_threads=threads)
    built = time.perf_counter()
    index.set_ef(max(64, 4 * (k + 1)))
    index.knn_query(x, k=k + 1, num_threads=threads)
    searched = time.perf_counter()
    metric("build_s", f"{built - start:.3f}")
    metric("search_s", f"{searched - built:.3f}")
    metric("algorithm_s", f"{searched - start:.3f}")


def brute(path, n, dim, k, space):
    from sklearn.neighbors import NearestNeighbors

    x = rows(path, n, dim)
    start = time.perf_counter()
    nn = NearestNeighbors(n_neighbors=k + 1, algorithm="brute", metric=space, n_jobs=-1).fit(x)
    nn.kneighbors(x)
    metric("algorithm_s", f"{time.perf_counter() - start:.3f}")


def main():
    which = sys.argv[1]
    path, n, dim, k, space = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
    if which == "hnsw":
        hnsw(path, n, dim, k, space, int(sys.argv[7]))
    elif which == "brute":
        brute(path, n, dim, k, space)
    else:
        raise SystemExit(f"unknown peer {which}")


if __name__ == "__main__":
    main()
