#!/usr/bin/python3
"""Peer of bench/canvas_bench: Pillow's ImageDraw drawing the same discs and
1-pixel lines in the same colours.

    canvas_pil.py SHAPES WIDTH HEIGHT

SHAPES holds the node and edge counts (u32), then per node x, y, radius (f32)
and an RGBA8 colour (u32, red in the low byte), then per edge x0, y0, x1, y1
(f32) and a colour, all in pixels. Prints METRIC algorithm_s (the drawing,
from the blank image to the finished one) and peak_kb (this process's peak
resident size)."""

import resource
import sys
import time

import numpy as np
from PIL import Image, ImageDraw

from peer_io import metric


def main():
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path, "rb") as f:
        n, m = np.frombuffer(f.read(8), dtype="<u4")
        nodes = np.frombuffer(f.read(int(n) * 16), dtype=[("x", "<f4"), ("y", "<f4"), ("r", "<f4"), ("c", "<u4")])
        edges = np.frombuffer(f.read(int(m) * 20),
                              dtype=[("x0", "<f4"), ("y0", "<f4"), ("x1", "<f4"), ("y1", "<f4"), ("c", "<u4")])
    node_rows = nodes.tolist()
    edge_rows = edges.tolist()

    def rgba(c, alpha):
        return (c & 255, (c >> 8) & 255, (c >> 16) & 255, alpha)

    start = time.perf_counter()
    image = Image.new("RGBA", (width, height), (13, 13, 18, 255))
    draw = ImageDraw.Draw(image, "RGBA")
    for x0, y0, x1, y1, c in edge_rows:
        draw.line((x0, y0, x1, y1), fill=rgba(c, 77), width=1)
    for x, y, r, c in node_rows:
        draw.ellipse((x - r, y - r, x + r, y + r), fill=rgba(c, 255))
    image.tobytes()
    metric("algorithm_s", time.perf_counter() - start)
    metric("peak_kb", resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)


if __name__ == "__main__":
    main()
