#!/usr/bin/python3
"""Peer of the community meta-graph, the edge flows and the spectral order.

The input's first line names the check; the rest are whitespace-separated
integers or floats:
- "pairs": node count n, edge count m, n labels, m sources, m targets.
  Prints "N label count" per label present and "P la lb count" per distinct
  (label[src], label[dst]) pair, labels as unsigned 32-bit values.
- "flows": n, m, V, C, n value codes, n community codes, the kept value codes
  (V of them, bucket = position), the kept community codes (C), m sources and
  m targets. Prints the (V+1) x (C+1) left table, then the (C+1) x (V+1)
  right table, row-major, one line each.
- "fiedler": k and the row-major k x k matrix. Prints the argsort of
  D^-1/2 v2, with v2 the eigenvector of the second largest eigenvalue of
  D^-1/2 (W + W^T, zero diagonal) D^-1/2, then the smallest gap between
  sorted scores."""

import sys

import numpy as np


def pairs(tok):
    n, m = int(tok[0]), int(tok[1])
    a = np.array(tok[2:], dtype=np.uint64)
    labels, src, dst = a[:n], a[n:n + m].astype(np.int64), a[n + m:n + 2 * m].astype(np.int64)
    uniq, counts = np.unique(labels, return_counts=True)
    for u, c in zip(uniq, counts):
        print("N", int(u), int(c))
    keys = (labels[src] << np.uint64(32)) | labels[dst]
    uniq, counts = np.unique(keys, return_counts=True)
    for u, c in zip(uniq, counts):
        print("P", int(u) >> 32, int(u) & 0xFFFFFFFF, int(c))


def flows(tok):
    n, m, v, c = (int(t) for t in tok[:4])
    a = np.array(tok[4:], dtype=np.int64)
    values, comms = a[:n], a[n:2 * n]
    kept_v, kept_c = a[2 * n:2 * n + v], a[2 * n + v:2 * n + v + c]
    src, dst = a[2 * n + v + c:2 * n + v + c + m], a[2 * n + v + c + m:]
    vb = np.full(n, v, dtype=np.int64)
    for bucket, code in enumerate(kept_v):
        vb[values == code] = bucket
    cb = np.full(n, c, dtype=np.int64)
    for bucket, code in enumerate(kept_c):
        cb[comms == code] = bucket
    left = np.zeros((v + 1, c + 1), dtype=np.int64)
    np.add.at(left, (vb[src], cb[dst]), 1)
    right = np.zeros((c + 1, v + 1), dtype=np.int64)
    np.add.at(right, (cb[src], vb[dst]), 1)
    print(" ".join(str(int(x)) for x in left.ravel()))
    print(" ".join(str(int(x)) for x in right.ravel()))


def fiedler(tok):
    k = int(tok[0])
    w = np.array(tok[1:1 + k * k], dtype=np.float64).reshape(k, k)
    s = w + w.T
    np.fill_diagonal(s, 0.0)
    d = s.sum(axis=1)
    r = 1.0 / np.sqrt(d)
    vals, vecs = np.linalg.eigh(r[:, None] * s * r[None, :])
    score = r * vecs[:, -2]
    order = np.argsort(score, kind="stable")
    print(" ".join(str(int(i)) for i in order))
    print(repr(float(np.min(np.diff(np.sort(score))))))


def main():
    with open(sys.argv[1]) as f:
        kind = f.readline().strip()
        tok = f.read().split()
    {"pairs": pairs, "flows": flows, "fiedler": fiedler}[kind](tok)


if __name__ == "__main__":
    main()
