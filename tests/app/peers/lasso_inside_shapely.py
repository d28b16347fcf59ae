"""Counts the node positions strictly inside a lasso polygon with shapely.

Input (the file named by the one argument): a line "polygon x0 y0 x1 y1 ..."
with the world outline, then one line "x y" per node position (NaN allowed).
Output: "inside <count> boundary <count>".
"""
import math
import sys

from shapely.geometry import Point, Polygon

with open(sys.argv[1]) as f:
    lines = f.read().split("\n")
coords = [float(v) for v in lines[0].split()[1:]]
polygon = Polygon(list(zip(coords[0::2], coords[1::2])))
inside = boundary = 0
for line in lines[1:]:
    if not line.strip():
        continue
    x, y = (float(v) for v in line.split())
    if math.isnan(x) or math.isnan(y):
        continue
    p = Point(x, y)
    if polygon.contains(p):
        inside += 1
    elif polygon.touches(p):
        boundary += 1
print("inside", inside, "boundary", boundary)
