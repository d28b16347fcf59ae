# Reference orders of query rows. Input: one case per line, "bits|keys" with
# the 64-bit patterns of the values in hexadecimal and the secondary keys in
# decimal, space-separated. Output per case: the stable order of the row
# indices descending, then ascending, one line each. Sort key: NaN last, then
# the value's total-order integer (the sign-magnitude bit trick), then the
# secondary key.
import sys

import numpy

MASK = numpy.int64(0x7FFFFFFFFFFFFFFF)

with open(sys.argv[1]) as f:
    for line in f:
        line = line.strip()
        if not line:
            continue
        bits_text, keys_text = line.split("|")
        bits = numpy.array([int(b, 16) for b in bits_text.split()], dtype=numpy.uint64).view(numpy.int64)
        values = bits.view(numpy.float64)
        keys = [int(k) for k in keys_text.split()]
        total = bits ^ ((bits >> numpy.int64(63)) & MASK)
        nan = numpy.isnan(values)
        rows = range(len(keys))
        for sign in (-1, 1):
            order = sorted(rows, key=lambda i: (bool(nan[i]), 0 if nan[i] else sign * int(total[i]), keys[i]))
            print(" ".join(map(str, order)))
