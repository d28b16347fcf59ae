#!/usr/bin/python3
"""Peer of bench/prepare_bench: numpy's stable argsort on the keys of the
draw order and of the lane records, as written by the benchmark.

    prepare_numpy.py DRAW_KEYS DRAW_MARKED LANE_KEYS LANE_FORWARD REPEATS

DRAW_KEYS holds one u64 per node in scope (size key << 32 | node id) and
DRAW_MARKED one u8 (1 = marked); LANE_KEYS one u64 pair key per lane record
in edge order and LANE_FORWARD its u8 forward flag. Each order is two stable
passes, least significant key first, which is the full key's order: the
marked flag over the (size, id) key, and the pair key over the forward flag
(the records are in edge order, so edge ids break the remaining ties).

Prints METRIC lines, each the fastest of REPEATS runs in seconds:
draw_order_s and lane_sort_s."""

import sys

import numpy as np

from peer_io import fastest, metric


def two_pass(minor, major):
    order = np.argsort(minor, kind="stable")
    return order[np.argsort(major[order], kind="stable")]


def main():
    draw_keys, draw_marked = np.load(sys.argv[1]), np.load(sys.argv[2])
    lane_keys, lane_forward = np.load(sys.argv[3]), np.load(sys.argv[4])
    repeats = int(sys.argv[5])
    metric("draw_order_s", f"{fastest(repeats, lambda: two_pass(draw_keys, draw_marked)):.6f}")
    metric("lane_sort_s", f"{fastest(repeats, lambda: two_pass(lane_forward, lane_keys)):.6f}")


if __name__ == "__main__":
    main()
