#!/usr/bin/python3
"""Peer: Pillow's PNG writer on raw 8-bit RGBA pixels.

    png_pillow.py FRAME.rgba WIDTH HEIGHT OUT.png

Saves the pixels at compress_level 6 (the level our encoder uses) three
times and prints the fastest save as METRIC save_s and the file's size as
METRIC bytes; reading the raw file is not timed."""

import os
import sys
import time

from PIL import Image

from peer_io import metric

frame, width, height, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
image = Image.frombytes("RGBA", (width, height), open(frame, "rb").read())
best = float("inf")
for _ in range(3):
    start = time.perf_counter()
    image.save(out, format="PNG", compress_level=6)
    best = min(best, time.perf_counter() - start)
metric("save_s", best)
metric("bytes", os.path.getsize(out))
