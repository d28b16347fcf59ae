#!/usr/bin/python3
"""Peer of bench/classify_bench: numpy on the same .npy array of doubles.

    classify_numpy.py FILE REPEATS

Prints METRIC lines, each the fastest of REPEATS runs in seconds:
histogram512_s (numpy.histogram(v, 512), Jenks's histogram pass),
percentile_whole_s (numpy.percentile(v, range(101), method="lower") on the
whole array), percentile_sample_s (the same on the strided sample the
classification reads: every s-th value, s = max(1, n // 1,000,000)) and
sort_sample_s (numpy.sort of that sample, the Auto scale's work)."""

import sys

import numpy as np

from peer_io import fastest, metric


def main():
    path, repeats = sys.argv[1], int(sys.argv[2])
    v = np.load(path)
    step = max(1, len(v) // 1_000_000)
    sample = v[::step]
    sample = np.ascontiguousarray(sample[np.isfinite(sample)])
    metric("histogram512_s", f"{fastest(repeats, lambda: np.histogram(v, 512)):.6f}")
    metric("percentile_whole_s",
           f"{fastest(repeats, lambda: np.percentile(v, range(101), method='lower')):.6f}")
    metric("percentile_sample_s",
           f"{fastest(repeats, lambda: np.percentile(sample, range(101), method='lower')):.6f}")
    metric("sort_sample_s", f"{fastest(repeats, lambda: np.sort(sample)):.6f}")


if __name__ == "__main__":
    main()
