# Exact k nearest neighbours (k = 10, itself excluded) of 2,000 float32
# vectors of 32 dimensions, read raw from the file named by the one argument,
# under cosine and Euclidean distance; printed as JSON lists of row numbers.
import json
import sys

import numpy as np

K = 10
DIM = 32

v = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, DIM).astype(np.float64)
n = v.shape[0]

norms = np.linalg.norm(v, axis=1)
cos = 1.0 - (v @ v.T) / np.outer(norms, norms)
sq = (v * v).sum(axis=1)
euc = sq[:, None] + sq[None, :] - 2.0 * (v @ v.T)

out = {}
for name, d in (("cosine", cos), ("euclidean", euc)):
    d = d.copy()
    np.fill_diagonal(d, np.inf)
    nearest = np.argsort(d, axis=1, kind="stable")[:, :K]
    out[name] = nearest.tolist()
json.dump(out, sys.stdout)
