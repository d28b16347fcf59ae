# Test-only reference for the ribbon band: reads "x0 y0 h0 x1 y1 h1" per line
# and prints the 42 vertex positions (x y per line) of each band.
import sys

with open(sys.argv[1]) as f:
    for line in f:
        parts = line.split()
        if len(parts) != 6:
            continue
        x0, y0, h0, x1, y1, h1 = map(float, parts)
        for i in range(21):
            u = i / 20.0
            s = (3.0 - 2.0 * u) * u * u
            x = x0 + u * (x1 - x0)
            y = y0 + s * (y1 - y0)
            t = max(h0 + u * (h1 - h0), 0.5)
            print(f"{x!r} {y!r}")
            print(f"{x!r} {y + t!r}")
