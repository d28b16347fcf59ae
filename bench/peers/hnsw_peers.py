#!/usr/bin/python3
"""The similarity index beside python3-hnswlib on the same FastRP rows, for
the index rows of scripts/bench.sh.

    hnsw_peers.py build EMBEDDING_DIR M EF THREADS QUERIES
    hnsw_peers.py recall-ours ORBEL_GRAPH BUNDLE EDGE_LIST QUERIES

EMBEDDING_DIR is a bundle's derived/index/fastrp folder: embedding.u16 (a
64-byte array header, then nodes x dim binary16 values) and meta.json.

build: reads the rows (untimed), then times hnswlib's build over the rows
that are not all zeros (space "cosine", M, ef_construction EF, THREADS
threads) and the save of the index to a file, as `orbel-graph index` builds
and dumps its own: METRIC algorithm_s. Then, untimed, recall10 of k = 11
searches with ef 128 (what `orbel-graph similar --k 10` asks of our index),
the query node dropped.

recall-ours: recall10 of `ORBEL_GRAPH similar BUNDLE ID --k 10` over the same
QUERIES query nodes, and how it searched (METRIC search: "HNSW index", or
"exact scan" for an embedding small enough to be scanned whatever is stored).

Both count against the exact scan of `similar` without an index: the rows'
dot products with the query's row in single precision, positive ones only,
the query node left out. A returned node counts as one of the true ten when
its exact score is at least the tenth-best score less 1e-6, so that which of
several equally similar nodes a search returns does not matter. The queries
are drawn from the non-zero rows with numpy's generator seeded with 1."""

import json
import os
import subprocess
import sys
import tempfile

import numpy as np

from peer_io import Stopwatch, metric

HEADER_BYTES = 64
K = 10
SEARCH_EF = 128  # max(8(k + 1), 128) for k = 10


def rows_of(folder):
    meta = json.load(open(os.path.join(folder, "meta.json")))
    n, dim = int(meta["nodes"]), int(meta["dim"])
    halves = np.fromfile(os.path.join(folder, "embedding.u16"), dtype="<f2", offset=HEADER_BYTES, count=n * dim)
    return halves.astype(np.float32).reshape(n, dim)


def queries_of(e, count):
    ids = np.flatnonzero(np.any(e != 0, axis=1))
    rng = np.random.default_rng(1)
    return ids, ids[rng.integers(0, len(ids), size=count)]


def recall(e, picks, found):
    """found[i]: the node indices a search returned for picks[i], best first."""
    hit = 0
    for q, got in zip(picks, found):
        s = e @ e[q]
        s[q] = -np.inf
        positive = np.flatnonzero(s > 0)
        wanted = min(K, len(positive))
        if wanted == 0:
            continue
        tenth = np.sort(s[positive])[::-1][wanted - 1]
        good = [g for g in got[:K] if g != q and s[g] > 0 and s[g] >= tenth - 1e-6]
        hit += min(len(set(good)), wanted) / wanted
    return hit / len(picks)


def build(folder, m, ef, threads, queries):
    import hnswlib

    e = rows_of(folder)
    ids, picks = queries_of(e, queries)
    points = np.ascontiguousarray(e[ids])
    out = tempfile.NamedTemporaryFile(prefix="hnsw-peer-", suffix=".bin", delete=False)
    out.close()
    try:
        with Stopwatch("algorithm_s"):
            index = hnswlib.Index(space="cosine", dim=e.shape[1])
            index.init_index(max_elements=len(ids), M=m, ef_construction=ef)
            index.add_items(points, ids, num_threads=threads)
            index.save_index(out.name)
    finally:
        os.unlink(out.name)
    metric("points", len(ids))
    index.set_ef(SEARCH_EF)
    found = [index.knn_query(e[q], k=K + 1)[0][0].tolist() for q in picks]
    metric("recall10", f"{recall(e, picks, found):.4f}")


def node_ids_by_index(edge_list, nodes):
    """Node IDs in our bundle's numbering: order of first appearance in the
    "u v" list, source before target."""
    import pandas as pd

    pairs = pd.read_csv(edge_list, sep=r"\s+", header=None, dtype=str, comment="#").to_numpy()
    flat = pairs.ravel()
    unique, first = np.unique(flat, return_index=True)
    ordered = unique[np.argsort(first, kind="stable")]
    if len(ordered) != nodes:
        raise SystemExit(f"{edge_list}: {len(ordered)} node IDs, the embedding has {nodes} rows")
    return ordered


def recall_ours(binary, bundle, edge_list, queries):
    folder = os.path.join(bundle, "derived", "index", "fastrp")
    e = rows_of(folder)
    _, picks = queries_of(e, queries)
    ids = node_ids_by_index(edge_list, e.shape[0])
    index_of = {text: i for i, text in enumerate(ids)}
    found = []
    searches = set()
    for q in picks:
        run = subprocess.run([binary, "similar", bundle, str(ids[q]), "--k", str(K), "--groups", ""],
                             capture_output=True, text=True)
        search = next((s for s in ("HNSW index", "exact scan") if s in run.stderr), None)
        if run.returncode != 0 or not search:
            raise SystemExit(f"similar {ids[q]}: status {run.returncode}, {run.stderr.strip()}")
        searches.add(search)
        lines = run.stdout.splitlines()[1:]
        found.append([index_of[line.split()[0]] for line in lines if line.strip()])
    metric("recall10", f"{recall(e, picks, found):.4f}")
    metric("search", " and ".join(sorted(searches)))


def main():
    which = sys.argv[1]
    if which == "build":
        build(sys.argv[2], *map(int, sys.argv[3:7]))
    elif which == "recall-ours":
        recall_ours(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    else:
        raise SystemExit(f"unknown peer {which}")


if __name__ == "__main__":
    main()
