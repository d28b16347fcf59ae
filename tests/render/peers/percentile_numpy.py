#!/usr/bin/python3
"""Peer of the percentile table: the values of the input (one per line) and
numpy.percentile(values, range(101), method="lower"), one point per line."""

import sys

import numpy as np

values = np.loadtxt(sys.argv[1], dtype=np.float64, ndmin=1)
for p in np.percentile(values, range(101), method="lower"):
    print(repr(float(p)))
