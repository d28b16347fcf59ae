# Reference orders for the application's sort tests. Input: one request per
# line, "degree <out offsets> ; <in offsets> ; <nodes>" or "floats <values>";
# each number list is space separated. Output: one ordered list per line.
import math
import struct
import sys


def total_key(x):
    # IEEE 754 total order of a double through its bit pattern.
    (bits,) = struct.unpack("<q", struct.pack("<d", x))
    return bits ^ 0x7FFFFFFFFFFFFFFF if bits < 0 else bits


def main():
    out = []
    for line in open(sys.argv[1]).read().splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "degree":
            o, i, nodes = (list(map(int, part.split())) for part in rest.split(";"))
            deg = lambda n: (o[n + 1] - o[n]) + (i[n + 1] - i[n])
            out.append(" ".join(map(str, sorted(nodes, key=lambda n: (-deg(n), n)))))
        elif kind == "floats":
            values = [float(v) for v in rest.split()]
            ordered = sorted(values, key=total_key)
            out.append(" ".join(struct.pack("<d", v).hex() for v in ordered))
    print("\n".join(out))


main()
