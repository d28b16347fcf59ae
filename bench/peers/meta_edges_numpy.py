"""numpy's count of the edges between overlapping node groups (meta-nodes):
each node's group mask built from the packed group bit sets, one pair code
mask[src] * 256 + mask[dst] per edge counted with bincount, and the G x G
matrix (source group j, target group k, j != k) taken from the 65536 code
counts. Reads DIR/src.u32, DIR/dst.u32 and DIR/groups.u64 (G bit sets of
NODES bits, 64-bit words, one after the other); prints the fastest of
REPEATS runs and the matrix total.

    meta_edges_numpy.py DIR NODES GROUPS REPEATS"""

import sys

import numpy as np

from peer_io import fastest, metric


def main():
    d, nodes, groups, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    if groups > 8:
        raise SystemExit("the byte-wide pair code holds at most 8 groups")
    src = np.fromfile(f"{d}/src.u32", dtype=np.uint32)
    dst = np.fromfile(f"{d}/dst.u32", dtype=np.uint32)
    words = (nodes + 63) // 64
    sets = np.fromfile(f"{d}/groups.u64", dtype=np.uint64).reshape(groups, words)
    # bits[c, j]: code c has group j.
    bits = ((np.arange(256)[:, None] >> np.arange(groups)[None, :]) & 1).astype(np.int64)
    out = {}

    def count():
        mask = np.zeros(nodes, dtype=np.uint8)
        for j in range(groups):
            member = np.unpackbits(sets[j].view(np.uint8), bitorder="little")[:nodes]
            mask |= member << np.uint8(j)
        codes = mask[src].astype(np.uint16) << np.uint16(8)
        codes |= mask[dst]
        pairs = np.bincount(codes, minlength=65536).reshape(256, 256).astype(np.int64)
        matrix = bits.T @ pairs @ bits
        np.fill_diagonal(matrix, 0)
        out["matrix"] = matrix

    metric("meta_numpy_s", f"{fastest(repeats, count):.6f}")
    metric("meta_numpy_total", int(out["matrix"].sum()))


if __name__ == "__main__":
    main()
