#!/usr/bin/python3
"""Peer of bench/app_views2_bench: the community profile's counts and the
over-time flows by numpy on the same arrays.

    app_views2_numpy.py profile FOLDER
    app_views2_numpy.py over_time FOLDER SLICES

profile: FOLDER holds out_off.u64, out_nbr.u32, in_off.u64, in_nbr.u32 (the
compressed rows) and labels.u32 (one group label per node; groups 0, 1, 2).
For each group, the members are found, their out and in rows gathered with
vectorised index arithmetic, and the internal, outgoing and incoming counts
and the per-label tallies of both sides computed (bincount). Prints METRIC
group{g}_s per group (the fastest of three) and algorithm_s (their sum).

over_time: FOLDER holds slice0.u32 ... slice{SLICES-1}.u32. For each slice
the label counts (unique), and for each consecutive pair the pair codes
(label a x 2^32 + label b, nodes without a label in either dropped) counted
with unique. Prints METRIC over_time_s (the fastest of three) and
algorithm_s (the same), then over_time_read_s: the same work with the slices
read from their files each time (the fastest of three)."""

import os
import sys
import time

import numpy as np

NONE = np.uint32(0xFFFFFFFF)


def fastest(runs, f):
    best = float("inf")
    for _ in range(runs):
        t = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t)
    return best


def metric(key, value):
    print(f"METRIC {key} {value}")


def gather(off, nbr, members):
    starts = off[members]
    lengths = (off[members + 1] - starts).astype(np.int64)
    total = int(lengths.sum())
    if total == 0:
        return np.empty(0, dtype=np.uint32)
    # Index of every edge of the members' rows: a running count per row.
    row_start = np.repeat(starts.astype(np.int64) - np.cumsum(lengths) + lengths, lengths)
    return nbr[row_start + np.arange(total, dtype=np.int64)]


def profile(folder):
    out_off = np.fromfile(os.path.join(folder, "out_off.u64"), dtype=np.uint64).astype(np.int64)
    out_nbr = np.fromfile(os.path.join(folder, "out_nbr.u32"), dtype=np.uint32)
    in_off = np.fromfile(os.path.join(folder, "in_off.u64"), dtype=np.uint64).astype(np.int64)
    in_nbr = np.fromfile(os.path.join(folder, "in_nbr.u32"), dtype=np.uint32)
    labels = np.fromfile(os.path.join(folder, "labels.u32"), dtype=np.uint32)
    total = 0.0
    for g in range(3):
        def one():
            members = np.nonzero(labels == g)[0]
            out_labels = labels[gather(out_off, out_nbr, members)]
            in_labels = labels[gather(in_off, in_nbr, members)]
            inside = out_labels == g
            internal = int(inside.sum())
            edges_out = out_labels.size - internal
            from_outside = in_labels[in_labels != g]
            np.bincount(out_labels[~inside])
            np.bincount(from_outside)
            return internal, edges_out, from_outside.size

        seconds = fastest(3, one)
        metric(f"group{g}_s", seconds)
        total += seconds
    metric("algorithm_s", total)


def over_time(folder, count):
    def read():
        return [np.fromfile(os.path.join(folder, f"slice{i}.u32"), dtype=np.uint32) for i in range(count)]

    slices = read()

    def counts(slices):
        for s in slices:
            np.unique(s[s != NONE], return_counts=True)
        for a, b in zip(slices, slices[1:]):
            keep = (a != NONE) & (b != NONE)
            codes = (a[keep].astype(np.uint64) << np.uint64(32)) | b[keep].astype(np.uint64)
            np.unique(codes, return_counts=True)

    seconds = fastest(3, lambda: counts(slices))
    metric("over_time_s", seconds)
    metric("algorithm_s", seconds)
    metric("over_time_read_s", fastest(3, lambda: counts(read())))


def main():
    if sys.argv[1] == "profile":
        profile(sys.argv[2])
    else:
        over_time(sys.argv[2], int(sys.argv[3]))


if __name__ == "__main__":
    main()
