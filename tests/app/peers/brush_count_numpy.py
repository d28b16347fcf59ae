# Test-only peer: the node set a chart brush should leave, counted by numpy.
# Input lines: "degrees ..." (one value per node), "range <lo> <hi>" and
# "earlier ..." (node indices of the set before the brush). Prints the
# number of nodes in the earlier set or with lo <= degree <= hi.
import sys

import numpy as np

rows = {}
with open(sys.argv[1]) as f:
    for line in f:
        parts = line.split()
        if parts:
            rows[parts[0]] = parts[1:]

degrees = np.array([float(t) for t in rows["degrees"]])
lo, hi = (float(t) for t in rows["range"])
member = (degrees >= lo) & (degrees <= hi)
member[np.array([int(t) for t in rows["earlier"]], dtype=np.int64)] = True
print(int(member.sum()))
