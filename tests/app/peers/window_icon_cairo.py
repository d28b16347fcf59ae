"""The window icon drawn by python3-cairo: 256 x 256, bytes (mark, mark, mark, square).

The rounded square's coverage goes to alpha and the mark's to the three colour
channels, as the program's own icon does. Exit status 3 when cairo is missing.
"""
import math
import sys

try:
    import cairo
except ImportError:
    sys.exit(3)

n = 256


def coverage(draw):
    surface = cairo.ImageSurface(cairo.FORMAT_A8, n, n)
    ctx = cairo.Context(surface)
    draw(ctx)
    surface.flush()
    stride = surface.get_stride()
    data = bytes(surface.get_data())
    return [data[r * stride + c] for r in range(n) for c in range(n)]


def square(ctx):
    k = n * 28 / 120
    ctx.new_sub_path()
    ctx.arc(n - k, k, k, -math.pi / 2, 0)
    ctx.arc(n - k, n - k, k, 0, math.pi / 2)
    ctx.arc(k, n - k, k, math.pi / 2, math.pi)
    ctx.arc(k, k, k, math.pi, 3 * math.pi / 2)
    ctx.close_path()
    ctx.fill()


def mark(ctx):
    side = n * 64 / 120
    e = side / 32
    left = (n - side) / 2
    nodes = [(left + x * e, left + y * e) for x, y in [(16, 4), (9, 18), (23, 18), (4, 28), (28, 28)]]
    ctx.set_line_width(2.25 * e)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for a, b in [(0, 1), (0, 2), (1, 2), (1, 3), (2, 4)]:
        ctx.move_to(*nodes[a])
        ctx.line_to(*nodes[b])
        ctx.stroke()
    for x, y in nodes:
        ctx.new_sub_path()
        ctx.arc(x, y, 3.5 * e, 0, 2 * math.pi)
        ctx.fill()


alpha = coverage(square)
white = coverage(mark)
out = bytearray(n * n * 4)
for i in range(n * n):
    out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = white[i]
    out[4 * i + 3] = alpha[i]
sys.stdout.buffer.write(bytes(out))
