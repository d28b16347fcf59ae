#!/usr/bin/python3
"""Peer of bench/mapping_bench: numpy and pandas on the same values.

    mapping_numpy.py VALUES_NPY CODES_NPY THRESHOLD REPEATS

VALUES_NPY holds the f64 property, CODES_NPY its u32 category codes. Prints
METRIC lines, each the fastest of REPEATS runs in seconds:
stats_s (min, max, mean and numpy.histogram(v, 48, (min, max)) over the
finite values: the statistics of every numeric mapping), percentile_s
(numpy.percentile(v, range(101), method="lower"), the quantile table),
histogram512_s (numpy.histogram(v, 512), the Jenks histogram pass),
value_counts_s (pandas.Series(codes).value_counts(), the category counts) and
load_compare_s (numpy.load(VALUES_NPY) >= THRESHOLD, then numpy.packbits:
the property filter with its read)."""

import sys

import numpy as np
import pandas as pd

from peer_io import fastest, metric


def main():
    values_path, codes_path, threshold, repeats = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    v = np.load(values_path)
    codes = np.load(codes_path)

    def stats():
        finite = v[np.isfinite(v)]
        lo, hi = finite.min(), finite.max()
        finite.mean()
        np.histogram(finite, 48, (lo, hi))

    metric("stats_s", f"{fastest(repeats, stats):.6f}")
    metric("percentile_s", f"{fastest(repeats, lambda: np.percentile(v, range(101), method='lower')):.6f}")
    metric("histogram512_s", f"{fastest(repeats, lambda: np.histogram(v, 512)):.6f}")
    series = pd.Series(codes)
    metric("value_counts_s", f"{fastest(repeats, lambda: series.value_counts()):.6f}")
    metric("load_compare_s",
           f"{fastest(repeats, lambda: np.packbits(np.load(values_path) >= threshold, bitorder='little')):.6f}")


if __name__ == "__main__":
    main()
