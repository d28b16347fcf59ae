#!/usr/bin/python3
"""Peer of the value histogram: the values of the input (one per line) and
numpy.histogram(values, 48, (min, max)) counts, one per line."""

import sys

import numpy as np

values = np.loadtxt(sys.argv[1], dtype=np.float64, ndmin=1)
counts, _ = np.histogram(values, 48, (values.min(), values.max()))
for c in counts:
    print(int(c))
