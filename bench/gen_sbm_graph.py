#!/usr/bin/python3
"""Writes a stochastic block model graph from python3-igraph's Graph.SBM as
"u v" lines: NODES nodes in BLOCKS equal blocks, mean degree DEGREE, a share
INSIDE of each node's expected edges inside its own block (default 0.8).
Seeded (Python's random, which igraph uses, seeded with 1). Written to a
temporary name and renamed into place; an existing output is kept.

    gen_sbm_graph.py OUT [NODES [BLOCKS [DEGREE [INSIDE]]]]   (default 1,000,000 1,000 20 0.8)
"""

import os
import random
import sys

import igraph


def main():
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    blocks = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    degree = float(sys.argv[4]) if len(sys.argv) > 4 else 20.0
    inside = float(sys.argv[5]) if len(sys.argv) > 5 else 0.8
    if os.path.exists(out):
        return
    size = n // blocks
    sizes = [size] * blocks
    sizes[-1] += n - size * blocks
    p_in = degree * inside / max(size - 1, 1)
    p_out = degree * (1 - inside) / max(n - size, 1)
    pref = [[p_in if i == j else p_out for j in range(blocks)] for i in range(blocks)]
    random.seed(1)
    igraph.set_random_number_generator(random)
    g = igraph.Graph.SBM(n, pref, sizes, directed=False, loops=False)
    tmp = f"{out}.partial.{os.getpid()}"
    g.write_edgelist(tmp)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
