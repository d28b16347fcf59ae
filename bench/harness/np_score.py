#!/usr/bin/python3
"""Neighbourhood preservation of a 2-D layout, one scorer for every layout
tool the benchmark compares.

    np_score.py EDGES POSITIONS [--sample N] [--seed S]

EDGES holds "u v" lines (undirected; loops and repeats ignored). POSITIONS is
one of: a CSV with a header naming `id`, `x` and `y` columns (what
`orbel-graph export-positions` writes), a Graphviz DOT file with `pos`
attributes (`sfdp -Tdot`), or "id x y" lines (the graph-tool peer).

Score: the mean over nodes v with at least one neighbour of
|N(v) ∩ K(v)| / |N(v) ∪ K(v)|, where N(v) are v's graph neighbours and K(v)
its k nearest other nodes in the layout, k = |N(v)|. 1 means every node's
nearest layout neighbours are exactly its graph neighbours. The nodes scored
are a sample of N (default 20,000; all when fewer) drawn with a fixed seed
from the graph's nodes, so every layout of one graph is scored on the same
nodes. A sampled node the layout did not place counts as 0 and is reported.

Prints "METRIC np <score>", "METRIC scored <nodes>" and "METRIC unplaced <n>".
"""

import csv
import re
import sys

import numpy as np
from scipy.spatial import cKDTree


def read_graph(path):
    with open(path, encoding="utf-8") as f:
        tokens = f.read().split()
    neighbours = {}
    for u, v in zip(tokens[0::2], tokens[1::2]):
        if u == v:
            continue
        neighbours.setdefault(u, set()).add(v)
        neighbours.setdefault(v, set()).add(u)
    return neighbours


# A node statement of sfdp's DOT output: an ID, then its bracketed
# attributes (which may span lines). Edge statements have "--" before "[".
_DOT_NODE = re.compile(r'^\s*("[^"]*"|[^\s\[\];"-]+)\s*\[([^\]]*)\]', re.MULTILINE)
_DOT_POS = re.compile(r'\bpos="([-+0-9.eE]+),([-+0-9.eE]+)')


def read_positions(path):
    with open(path, encoding="utf-8") as f:
        head = f.read(4096)
    ids, xy = [], []
    if head.lstrip().startswith(("graph", "digraph", "strict")):
        text = open(path, encoding="utf-8").read().replace("\\\n", "")
        for m in _DOT_NODE.finditer(text):
            name = m.group(1).strip('"')
            p = _DOT_POS.search(m.group(2))
            if p and name not in ("graph", "node", "edge"):
                ids.append(name)
                xy.append((float(p.group(1)), float(p.group(2))))
    elif "," in head.split("\n", 1)[0]:
        with open(path, encoding="utf-8", newline="") as f:
            rows = csv.DictReader(f)
            for row in rows:
                ids.append(row["id"])
                xy.append((float(row["x"]), float(row["y"])))
    else:
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3:
                    ids.append(parts[0])
                    xy.append((float(parts[1]), float(parts[2])))
    return ids, np.asarray(xy, dtype=np.float64).reshape(-1, 2)


def score(neighbours, ids, xy, sample, seed):
    index = {node: i for i, node in enumerate(ids)}
    nodes = sorted(neighbours)
    if sample and len(nodes) > sample:
        pick = np.random.default_rng(seed).choice(len(nodes), size=sample, replace=False)
        nodes = [nodes[i] for i in sorted(pick)]
    tree = cKDTree(xy)
    total, unplaced = 0.0, 0
    placed = [v for v in nodes if v in index]
    unplaced = len(nodes) - len(placed)
    # One query per distinct degree keeps each query at its own k.
    by_degree = {}
    for v in placed:
        by_degree.setdefault(len(neighbours[v]), []).append(v)
    for k, group in by_degree.items():
        kk = min(k + 1, len(ids))
        _, near = tree.query(xy[[index[v] for v in group]], k=kk)
        near = np.asarray(near).reshape(len(group), kk)
        for v, row in zip(group, near):
            me = index[v]
            # Drop the node itself (or, if it shares its point with others,
            # the farthest of the k + 1 found).
            found = [ids[j] for j in row if j != me][:k]
            n = neighbours[v]
            hit = sum(1 for u in found if u in n)
            total += hit / (len(n) + len(found) - hit)
    return total / len(nodes) if nodes else 0.0, len(nodes), unplaced


def main():
    args = sys.argv[1:]
    sample, seed = 20000, 1
    rest = []
    while args:
        a = args.pop(0)
        if a == "--sample":
            sample = int(args.pop(0))
        elif a == "--seed":
            seed = int(args.pop(0))
        else:
            rest.append(a)
    if len(rest) != 2:
        sys.exit(__doc__)
    neighbours = read_graph(rest[0])
    ids, xy = read_positions(rest[1])
    if not ids:
        sys.exit(f"np_score.py: no positions found in {rest[1]}")
    value, scored, unplaced = score(neighbours, ids, xy, sample, seed)
    print(f"METRIC np {value:.4f}")
    print(f"METRIC scored {scored}")
    print(f"METRIC unplaced {unplaced}")


if __name__ == "__main__":
    main()
