#!/usr/bin/python3
"""Peer of bench/app_charts_bench: numpy binning of the same chart values.

    app_charts_numpy.py X.npy Y.npy EDGES.npy REPEATS

X.npy and Y.npy hold one float64 value per node (NaN for none), EDGES.npy
the histogram's bin edges of X. Prints METRIC lines, each the fastest of
REPEATS runs in seconds: histogram_s (numpy.histogram of X with the edges),
histogram2d_s (numpy.histogram2d of X and Y, 128 x 128 bins over their
finite range), bincount2d_s (the clipped-floor cell index of both axes and
numpy.bincount) and read_s (a plain sum of both arrays, the memory floor)."""

import sys

import numpy as np

from peer_io import fastest, metric


def main():
    x = np.ascontiguousarray(np.load(sys.argv[1], mmap_mode="r"))
    y = np.ascontiguousarray(np.load(sys.argv[2], mmap_mode="r"))
    edges = np.load(sys.argv[3])
    repeats = int(sys.argv[4])
    ok = np.isfinite(x) & np.isfinite(y)
    xlo, xhi = float(np.nanmin(x[ok])), float(np.nanmax(x[ok]))
    ylo, yhi = float(np.nanmin(y[ok])), float(np.nanmax(y[ok]))

    def histogram():
        return np.histogram(x[np.isfinite(x)], bins=edges)

    def histogram2d():
        keep = np.isfinite(x) & np.isfinite(y)
        return np.histogram2d(x[keep], y[keep], bins=128, range=[[xlo, xhi], [ylo, yhi]])

    def cells(v, lo, hi):
        with np.errstate(invalid="ignore"):
            p = np.floor((v - lo) / max(hi - lo, 1e-300) * 128)
        return np.clip(np.nan_to_num(p, nan=0.0), 0, 127).astype(np.int64)

    def bincount2d():
        keep = np.isfinite(x) & np.isfinite(y)
        return np.bincount(cells(y[keep], ylo, yhi) * 128 + cells(x[keep], xlo, xhi), minlength=128 * 128)

    metric("histogram_s", f"{fastest(repeats, histogram):.6f}")
    metric("histogram2d_s", f"{fastest(repeats, histogram2d):.6f}")
    metric("bincount2d_s", f"{fastest(repeats, bincount2d):.6f}")
    metric("read_s", f"{fastest(repeats, lambda: (np.sum(x), np.sum(y))):.6f}")


if __name__ == "__main__":
    main()
