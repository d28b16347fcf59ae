# Test-only peer: the community matrix cells computed by numpy from an edge
# list and a partition. Input lines: "labels ..." (community per node),
# "order ..." (the communities of the matrix rows, in row order) and one
# "edge <source> <target>" per edge. Prints one line per cell, row-major:
# "<observed> <expected> <ratio>", where observed counts edges from the row
# community to the column one, expected = out(r) x in(c) / max(T, 1) with the
# communities' total out- and in-degrees and T the number of edges.
import sys

import numpy as np

labels = None
order = None
edges = []
with open(sys.argv[1]) as f:
    for line in f:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "labels":
            labels = np.array([int(t) for t in parts[1:]], dtype=np.int64)
        elif parts[0] == "order":
            order = [int(t) for t in parts[1:]]
        elif parts[0] == "edge":
            edges.append((int(parts[1]), int(parts[2])))

edges = np.array(edges, dtype=np.int64).reshape(-1, 2)
k = int(labels.max()) + 1
w = np.zeros((k, k), dtype=np.float64)
np.add.at(w, (labels[edges[:, 0]], labels[edges[:, 1]]), 1.0)
out_degree = w.sum(axis=1)
in_degree = w.sum(axis=0)
total = max(float(len(edges)), 1.0)
for r in order:
    for c in order:
        expected = out_degree[r] * in_degree[c] / total
        observed = w[r, c]
        print(f"{observed:.17g} {expected:.17g} {observed / max(expected, 1e-9):.17g}")
