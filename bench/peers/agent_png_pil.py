#!/usr/bin/python3
"""Peer of bench/app_agent_bench: Pillow encoding the preview's pixels as PNG
at the compression level the preview uses (6).

    agent_png_pil.py RGBA WIDTH HEIGHT

RGBA holds WIDTH x HEIGHT x 4 bytes, rows from the top. Prints METRIC
algorithm_s (the encode into memory, best of three) and bytes (its size)."""

import io
import sys
import time

from PIL import Image

from peer_io import metric


def main():
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path, "rb") as f:
        image = Image.frombytes("RGBA", (width, height), f.read())
    best, size = float("inf"), 0
    for _ in range(3):
        out = io.BytesIO()
        start = time.perf_counter()
        image.save(out, format="PNG", compress_level=6)
        best = min(best, time.perf_counter() - start)
        size = out.tell()
    metric("algorithm_s", best)
    metric("bytes", size)


if __name__ == "__main__":
    main()
