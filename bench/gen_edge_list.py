#!/usr/bin/python3
"""Writes the inputs of edge_list_bench: integer edge lists of 10 M and 100 M
edges and a text-ID list of 10 M edges, each plain and gzip-compressed.

Endpoints are skewed (a quarter of the edges touch a few hundred hubs) with
one node per ten edges, so node IDs repeat as in real graphs. The output is
the same for the same arguments.

    bench/gen_edge_list.py [DIR] [--small]

DIR defaults to /tmp/orbel-edge-list-bench; --small writes 1/100 of the sizes
for a quick run.
"""

import gzip
import os
import random
import shutil
import sys


def write_list(path, edges, text_ids, seed):
    rng = random.Random(seed)
    nodes = max(edges // 10, 1)
    fmt = "user{} user{}\n" if text_ids else "{} {}\n"
    chunk = 1 << 16
    with open(path, "w", encoding="ascii") as out:
        left = edges
        while left > 0:
            n = min(chunk, left)
            lines = []
            for _ in range(n):
                r = rng.getrandbits(64)
                s = (r >> 8) % 256 if (r & 3) == 0 else (r >> 8) % nodes
                t = (r >> 32) % nodes
                lines.append(fmt.format(s, t))
            out.write("".join(lines))
            left -= n


def gzip_copy(path):
    with open(path, "rb") as src, gzip.open(path + ".gz", "wb", compresslevel=6) as dst:
        shutil.copyfileobj(src, dst, 1 << 20)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    small = "--small" in sys.argv
    out_dir = args[0] if args else "/tmp/orbel-edge-list-bench"
    os.makedirs(out_dir, exist_ok=True)
    div = 100 if small else 1
    plan = [
        ("ints-10M.txt", 10_000_000 // div, False, 1),
        ("ints-100M.txt", 100_000_000 // div, False, 2),
        ("text-10M.txt", 10_000_000 // div, True, 3),
    ]
    for name, edges, text_ids, seed in plan:
        path = os.path.join(out_dir, name)
        print(f"writing {path} ({edges} edges)", flush=True)
        write_list(path, edges, text_ids, seed)
        gzip_copy(path)


if __name__ == "__main__":
    main()
