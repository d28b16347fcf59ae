#!/usr/bin/python3
"""Peer of the lasso selection. Input: a line "polygon x y x y ...", then one
"x y" point per line. Output: one line per point, 1 when shapely's polygon
contains it, else 0."""

import sys

from shapely.geometry import Point, Polygon

with open(sys.argv[1]) as f:
    lines = f.read().split("\n")
coords = [float(t) for t in lines[0].split()[1:]]
polygon = Polygon(list(zip(coords[0::2], coords[1::2])))
out = []
for line in lines[1:]:
    if not line.strip():
        continue
    x, y = (float(t) for t in line.split())
    out.append("1" if polygon.contains(Point(x, y)) else "0")
print("\n".join(out))
