#!/usr/bin/python3
"""Writes the heavy-tailed graph the analysis benchmarks share: EDGES lines
"u v" over NODES nodes, sources uniform, targets floor(Pareto(1.5) x 1000)
mod NODES, from numpy's generator seeded with 1 (numpy's pareto draws the
Lomax form, Pareto(1.5) - 1). Written to a temporary name and renamed into
place; an existing output is kept.

    gen_pareto_graph.py OUT [NODES [EDGES]]     (default 1,000,000 and 10,000,000)
"""

import os
import sys

import numpy as np


def main():
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    m = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000_000
    if os.path.exists(out):
        return
    rng = np.random.default_rng(1)
    src = rng.integers(0, n, size=m, dtype=np.int64)
    dst = np.floor(rng.pareto(1.5, size=m) * 1000).astype(np.int64) % n
    tmp = f"{out}.partial.{os.getpid()}"
    chunk = 1_000_000
    with open(tmp, "w") as f:
        for lo in range(0, m, chunk):
            pairs = np.stack([src[lo:lo + chunk], dst[lo:lo + chunk]], axis=1)
            f.write("\n".join(f"{a} {b}" for a, b in pairs.tolist()))
            f.write("\n")
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
