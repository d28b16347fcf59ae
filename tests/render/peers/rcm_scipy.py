#!/usr/bin/python3
"""Peer of the member order: scipy.sparse.csgraph.reverse_cuthill_mckee of a
symmetric graph. Input: node count n, edge count m, then m pairs (i, j).
Prints the order, one line."""

import sys

import numpy as np
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import reverse_cuthill_mckee

with open(sys.argv[1]) as f:
    tok = f.read().split()
n, m = int(tok[0]), int(tok[1])
e = np.array(tok[2:2 + 2 * m], dtype=np.int64).reshape(m, 2)
rows = np.concatenate([e[:, 0], e[:, 1]])
cols = np.concatenate([e[:, 1], e[:, 0]])
a = csr_matrix((np.ones(len(rows)), (rows, cols)), shape=(n, n))
print(" ".join(str(int(i)) for i in reverse_cuthill_mckee(a, symmetric_mode=True)))
