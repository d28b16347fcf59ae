#!/usr/bin/python3
"""Python references of the layout quality metrics, timed on the same inputs.

    quality_peers.py EDGES POSITIONS [SEED]

EDGES is the "u v" edge list the bundle was imported from, POSITIONS the CSV
that `orbel-graph export-positions` wrote (rows in node order; the ids map the
edge list onto rows). Prints one "METRIC <name> <seconds>" line per metric
(read by bench/harness/measure.py) and one "VALUE <name> <value>" line each:

- np: NP1 and NP2 by networkx ego graphs and scipy's cKDTree.query over the
  same sampled nodes as orbel-graph (its sampler is re-implemented below:
  xoshiro256** seeded through SplitMix64, index = high half of draw x n).
  Building the networkx graph is timed separately as np_graph.
- global: breadth-first hops from the same 50 pivots by scipy's csgraph, then
  scipy.stats.spearmanr over 50 x 200 (hop, drawn distance) pairs drawn
  uniformly from each pivot's component (the same pivots and count of pairs,
  not the reservoir's exact pairs).
- silhouette: sklearn.metrics.silhouette_score on the same 3000 sampled nodes,
  labelled by a coarse grid over the drawing (the cost depends on the sample,
  not on the labels).
"""

import csv
import sys
import time

import networkx as nx
import numpy as np
import scipy.sparse
import scipy.sparse.csgraph
import scipy.stats
from scipy.spatial import cKDTree
from sklearn.metrics import silhouette_score

M64 = (1 << 64) - 1


def splitmix(state):
    state = (state + 0x9E3779B97F4A7C15) & M64
    z = state
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
    return state, z ^ (z >> 31)


class Xoshiro:
    def __init__(self, seed):
        self.s = []
        for _ in range(4):
            seed, out = splitmix(seed)
            self.s.append(out)

    def next(self):
        s = self.s
        rotl = lambda x, k: ((x << k) | (x >> (64 - k))) & M64
        out = (rotl((s[1] * 5) & M64, 7) * 9) & M64
        t = (s[1] << 17) & M64
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 45)
        return out

    def below(self, n):
        return (self.next() * n) >> 64


def sample_nodes(seed, n, target, accept=lambda v: True, limit=None):
    t = min(n, target)
    rng, seen, draws = Xoshiro(seed), set(), 0
    while len(seen) < t and (limit is None or draws < limit):
        v = rng.below(n)
        draws += 1
        if accept(v):
            seen.add(v)
    return sorted(seen)


def main():
    edges_path, pos_path = sys.argv[1], sys.argv[2]
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    row_of, xy = {}, []
    with open(pos_path, newline="") as f:
        for rec in csv.DictReader(f):
            row_of[rec["id"]] = len(xy)
            xy.append((float(rec["x"]), float(rec["y"])))
    pos = np.asarray(xy, dtype=np.float32).astype(np.float64)
    n = len(xy)
    src, dst = [], []
    with open(edges_path) as f:
        for line in f:
            a, b = line.split()
            src.append(row_of[a])
            dst.append(row_of[b])

    t0 = time.perf_counter()
    g = nx.Graph()
    g.add_nodes_from(range(n))
    g.add_edges_from(zip(src, dst))
    print(f"METRIC np_graph {time.perf_counter() - t0:.3f}")

    t0 = time.perf_counter()
    nodes = list(range(n)) if n <= 10000 else sample_nodes(seed, n, 10000)
    tree = cKDTree(pos)
    for r in (1, 2):
        total, evaluated = 0.0, 0
        for v in nodes:
            s = set(nx.ego_graph(g, v, radius=r).nodes())
            s.discard(v)
            k = len(s)
            if k == 0 or k > 10000:
                continue
            _, idx = tree.query(pos[v], k=k + 1)
            near = [int(i) for i in np.atleast_1d(idx) if int(i) != v and int(i) < n][:k]
            shared = len(set(near) & s)
            total += shared / (len(near) + k - shared)
            evaluated += 1
        print(f"VALUE np{r} {total / max(evaluated, 1)!r}")
    print(f"METRIC np {time.perf_counter() - t0:.3f}")

    t0 = time.perf_counter()
    adj = scipy.sparse.coo_matrix((np.ones(len(src)), (src, dst)), shape=(n, n)).tocsr()
    degree = np.diff((adj + adj.T).tocsr().indptr)
    pivots = sample_nodes(seed, n, 50, lambda v: degree[v] > 0, 50 * 50)
    hops = scipy.sparse.csgraph.shortest_path(adj, directed=False, unweighted=True, indices=pivots)
    rng = np.random.default_rng(seed)
    g_all, l_all = [], []
    for i, p in enumerate(pivots):
        reach = np.flatnonzero(np.isfinite(hops[i]) & (hops[i] > 0))
        pick = rng.choice(reach, size=min(200, reach.size), replace=False) if reach.size else reach
        g_all.append(hops[i][pick])
        l_all.append(np.hypot(*(pos[pick] - pos[p]).T))
    rho = scipy.stats.spearmanr(np.concatenate(g_all), np.concatenate(l_all))[0]
    print(f"VALUE spearman {rho!r}")
    print(f"METRIC global {time.perf_counter() - t0:.3f}")

    t0 = time.perf_counter()
    chosen = sample_nodes(seed, n, 3000, limit=150000)
    cells = np.floor((pos[chosen] - pos.min(axis=0)) / (np.ptp(pos, axis=0) / 4 + 1e-12)).astype(int)
    labels = cells[:, 0] * 5 + cells[:, 1]
    if len(set(labels.tolist())) > 1:
        print(f"VALUE silhouette {silhouette_score(pos[chosen], labels)!r}")
    print(f"METRIC silhouette {time.perf_counter() - t0:.3f}")


if __name__ == "__main__":
    main()
