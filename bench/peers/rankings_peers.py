#!/usr/bin/python3
"""Peer of bench/rankings_bench: PageRank, eigenvector centrality and the
magnetic Laplacian's lowest eigenvalues of a "u v" edge list, with the scores
written for the benchmark to compare.

    rankings_peers.py igraph-pagerank|graph-tool-pagerank FILE OUT
    rankings_peers.py igraph-eigenvector FILE OUT
    rankings_peers.py scipy-maglap FILE OUT NODES

Only the IDs some edge names become vertices, as in our bundle; OUT holds
the values by ID (0 for an ID that names no vertex). PageRank walks the directed
multigraph (damping 0.85; dangling mass spread evenly), as ours does.
Eigenvector centrality: the undirected multigraph with loops dropped,
rescaled to unit L2 norm. scipy-maglap: the Hermitian magnetic Laplacian
(q = 0.25) of the arcs between IDs below NODES, loops dropped, and the three
largest eigenvalues of c·I − L_q by scipy.sparse.linalg.eigsh, c = 2·max
degree + 1, reported as λ = c − τ ascending. OUT receives one float64 per
ID (PageRank, eigenvector) or the moduli of the three eigenvectors.
Prints METRIC lines load_s, algorithm_s and, for maglap, eigenvalues."""

import sys

import numpy as np
import pandas as pd

from peer_io import Stopwatch, metric


def read_ends(path):
    """The edges over dense vertex numbers, and the ID of each vertex. Only
    IDs that some edge names become vertices, as in our bundle."""
    ends = pd.read_csv(path, sep=" ", header=None, dtype=np.int64, engine="c").to_numpy()
    ids, dense = np.unique(ends, return_inverse=True)
    return dense.reshape(ends.shape), ids


def by_id(values, ids, length=None):
    """VALUES of the dense vertices placed at their IDs, 0 elsewhere."""
    out = np.zeros(length if length is not None else (int(ids.max()) + 1 if len(ids) else 0))
    out[ids] = values
    return out


def main():
    which, path, out = sys.argv[1], sys.argv[2], sys.argv[3]
    if which == "igraph-pagerank":
        import igraph
        with Stopwatch("load_s"):
            ends, ids = read_ends(path)
            g = igraph.Graph(n=len(ids), edges=ends, directed=True)
        with Stopwatch("algorithm_s"):
            scores = by_id(np.asarray(g.pagerank(damping=0.85, implementation="prpack")), ids)
    elif which == "graph-tool-pagerank":
        import graph_tool.all as gt
        with Stopwatch("load_s"):
            ends, ids = read_ends(path)
            g = gt.Graph(directed=True)
            g.add_vertex(len(ids))
            g.add_edge_list(ends)
        with Stopwatch("algorithm_s"):
            scores = by_id(gt.pagerank(g, damping=0.85, epsilon=1e-10).a.copy(), ids)
    elif which == "igraph-eigenvector":
        import igraph
        with Stopwatch("load_s"):
            ends, ids = read_ends(path)
            ends = ends[ends[:, 0] != ends[:, 1]]
            g = igraph.Graph(n=len(ids), edges=ends, directed=False)
        with Stopwatch("algorithm_s"):
            scores = np.asarray(g.eigenvector_centrality(directed=False, scale=True))
        scores = by_id(scores / np.linalg.norm(scores), ids)
    elif which == "scipy-maglap":
        import scipy.sparse as sps
        import scipy.sparse.linalg as sla
        n = int(sys.argv[4])
        with Stopwatch("load_s"):
            ends, ids = read_ends(path)
            ends = ids[ends]
            # The piece: the vertices with an ID below NODES, renumbered densely.
            piece = ids[ids < n]
            keep = (ends[:, 0] < n) & (ends[:, 1] < n) & (ends[:, 0] != ends[:, 1])
            u, v = np.searchsorted(piece, ends[keep, 0]), np.searchsorted(piece, ends[keep, 1])
            n = len(piece)
            # Per unordered pair: f arcs low → high, b back; s = (f + b)/2,
            # H[low][high] = s·e^{iφ} with φ = (f − b)·2πq, H[high][low] its conjugate.
            lo, hi = np.minimum(u, v), np.maximum(u, v)
            pairs, inverse = np.unique(lo * n + hi, return_inverse=True)
            f = np.bincount(inverse, weights=(u < v).astype(float), minlength=len(pairs))
            b = np.bincount(inverse, weights=(u > v).astype(float), minlength=len(pairs))
            plo, phigh = pairs // n, pairs % n
            s = (f + b) * 0.5
            h = s * np.exp(1j * (f - b) * 2 * np.pi * 0.25)
            hmat = sps.coo_matrix((np.concatenate([h, np.conj(h)]),
                                   (np.concatenate([plo, phigh]), np.concatenate([phigh, plo]))), shape=(n, n)).tocsr()
            degree = np.bincount(plo, weights=s, minlength=n) + np.bincount(phigh, weights=s, minlength=n)
        with Stopwatch("algorithm_s"):
            c = 2 * degree.max() + 1
            shifted = sps.diags(c - degree) + hmat
            tau, vectors = sla.eigsh(shifted, k=3, which="LA")
        order = np.argsort(c - tau)
        metric("eigenvalues", ",".join(repr(float(c - tau[i])) for i in order))
        scores = np.concatenate([by_id(np.abs(vectors[:, i]), piece, int(sys.argv[4])) for i in order])
    else:
        raise SystemExit(f"unknown peer {which}")
    np.asarray(scores, dtype=np.float64).tofile(out)


if __name__ == "__main__":
    main()
