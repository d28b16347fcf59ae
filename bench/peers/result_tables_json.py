#!/usr/bin/python3
"""Peer of bench/app_result_view_bench: python3's json.load of a stored
result's tables.json, the file the result view loads once per result.

    result_tables_json.py TABLES.json REPEATS

Prints METRIC json_load_s, the fastest of REPEATS loads in seconds, and
METRIC tables, the number of tables read."""

import json
import sys

from peer_io import fastest, metric


def main():
    path, repeats = sys.argv[1], int(sys.argv[2])

    def load():
        with open(path, "rb") as f:
            return json.load(f)

    seconds = fastest(repeats, load)
    data = load()
    metric("json_load_s", f"{seconds:.6f}")
    metric("tables", len(data) if isinstance(data, (list, dict)) else 0)


if __name__ == "__main__":
    main()
