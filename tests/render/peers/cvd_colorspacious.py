#!/usr/bin/python3
"""Peer of the colour-vision simulation: each input line "r g b mode" (sRGB
in [0, 1], mode protan|deutan|tritan) becomes "r g b" as colorspacious
simulates it at severity 100, clipped to [0, 1]."""

import sys

import numpy as np
from colorspacious import cspace_convert

KIND = {"protan": "protanomaly", "deutan": "deuteranomaly", "tritan": "tritanomaly"}

with open(sys.argv[1]) as f:
    for line in f:
        r, g, b, mode = line.split()
        space = {"name": "sRGB1+CVD", "cvd_type": KIND[mode], "severity": 100}
        out = np.clip(cspace_convert([float(r), float(g), float(b)], space, "sRGB1"), 0, 1)
        print(" ".join(repr(float(c)) for c in out))
