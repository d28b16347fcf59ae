# The snapshot raster recomputed with numpy in 32-bit floats, sequentially:
# input JSON {size, edges: bool, bounds: [x0, y0, x1, y1], positions: [[x, y]],
# src: [..], dst: [..]}; prints the RGB bytes in hexadecimal.
import json
import sys
import numpy as np

f32 = np.float32
spec = json.load(open(sys.argv[1]))
size = spec["size"]
x0, y0, x1, y1 = (f32(v) for v in spec["bounds"])
pos = np.array(spec["positions"], dtype=np.float32).reshape(-1, 2)
w, h = f32(x1 - x0), f32(y1 - y0)
span = w if (w > h or np.isnan(h)) else h
scale = f32(f32(size - 20) / max(span, f32(0.000001)))
acc = np.zeros((size, size, 3), dtype=np.float32)

def px(v):
    if np.isnan(v) or v <= 0:
        return 0
    return int(v)

def mx(x):
    return f32(f32(f32(x - x0) * scale) + f32(10))

def my(y):
    return f32(f32(f32(y1 - y) * scale) + f32(10))

if spec["edges"]:
    for s, t in zip(spec["src"], spec["dst"]):
        ax, ay = mx(pos[s][0]), my(pos[s][1])
        dx, dy = f32(mx(pos[t][0]) - ax), f32(my(pos[t][1]) - ay)
        n = min(max(px(max(abs(dx), abs(dy))), 1), 4 * size)
        for j in range(n + 1):
            sx = f32(ax + f32(f32(dx * f32(j)) / f32(n)))
            sy = f32(ay + f32(f32(dy * f32(j)) / f32(n)))
            cx, cy = px(sx), px(sy)
            if cx < size and cy < size:
                acc[cy, cx] += np.array([0.02, 0.03, 0.05], dtype=np.float32)
for x, y in pos:
    cx, cy = px(mx(x)), px(my(y))
    if cx < size and cy < size:
        acc[cy, cx] += np.array([0.35, 0.2, 0.05], dtype=np.float32)
tone = (f32(1) - np.exp(f32(-2) * acc)) * f32(255)
print(np.clip(tone, 0, 255).astype(np.uint8).tobytes().hex())
