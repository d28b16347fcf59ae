# Reference orders of query rows. Input: blocks of three lines: "kind flag k"
# (kind neighbors, table or top_k; flag 1 for descending/ascending), the
# values as 16 hexadecimal digits of their IEEE bits, the secondary keys
# (edge rows or node rows). Output: one line per block, the positions in
# order (neighbors, table) or the node rows kept (top_k).
import math
import struct
import sys


def key(bits):
    x = bits - (1 << 64) if bits >= 1 << 63 else bits
    return x ^ (0x7FFFFFFFFFFFFFFF if x < 0 else 0)


lines = open(sys.argv[1]).read().split("\n")
out = []
for b in range(0, len(lines) - 2, 3):
    kind, flag, k = lines[b].split()
    flag, k = flag == "1", int(k)
    bits = [int(h, 16) for h in lines[b + 1].split()]
    rows = [int(r) for r in lines[b + 2].split()]
    nan = [math.isnan(struct.unpack("<d", struct.pack("<Q", v))[0]) for v in bits]
    n = len(bits)
    if kind == "neighbors":
        order = sorted(range(n), key=lambda i: (nan[i], 0 if nan[i] else -key(bits[i]), rows[i]))
    elif kind == "table":
        sign = -1 if flag else 1
        order = sorted(range(n), key=lambda i: (nan[i], 0 if nan[i] else sign * key(bits[i]), rows[i]))
    else:
        sign = 1 if flag else -1
        ranked = sorted((i for i in range(n) if not nan[i]), key=lambda i: (sign * key(bits[i]), rows[i]))
        order = [rows[i] for i in ranked[:k]]
    out.append(" ".join(str(i) for i in order))
sys.stdout.write("\n".join(out) + "\n")
