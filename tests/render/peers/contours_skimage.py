#!/usr/bin/python3
"""Peer of the region outlines: skimage.measure.find_contours(grid, 0.5).
Input: rows, cols, then rows x cols values, row-major (row 0 first). Prints
one contour per line as "x y x y ..." with x = column and y = row, in cell
index units (the centre of cell (c, r) at (c, r))."""

import sys

import numpy as np
from skimage import measure

with open(sys.argv[1]) as f:
    tok = f.read().split()
rows, cols = int(tok[0]), int(tok[1])
grid = np.array(tok[2:2 + rows * cols], dtype=np.float64).reshape(rows, cols)
for contour in measure.find_contours(grid, 0.5):
    print(" ".join(f"{p[1]!r} {p[0]!r}" for p in contour))
