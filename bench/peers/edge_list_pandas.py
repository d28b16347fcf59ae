#!/usr/bin/python3
"""Peer: pandas read_csv of a space-separated two-column edge list, the
parse-only bound (no graph is built). A .gz FILE is read by pandas itself.

    edge_list_pandas.py FILE"""

import sys

import pandas as pd

from peer_io import metric

df = pd.read_csv(sys.argv[1], sep=" ", header=None, names=["source", "target"], engine="c")
metric("edges", len(df))
