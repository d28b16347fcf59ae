# Reads one float per line (17 significant digits), prints numpy's shortest
# positional text of each: unique digits, no exponent, ".0" kept for integers.
import sys

import numpy

with open(sys.argv[1]) as f:
    for line in f:
        x = float(line)
        print(numpy.format_float_positional(x, unique=True, trim='0'))
