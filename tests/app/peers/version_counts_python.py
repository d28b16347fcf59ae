# Test-only reference: the node and edge-pair counts of a comparison between
# two versions of a graph, computed from their "src,dst" edge lists.
# Usage: version_counts_python.py EARLIER.csv NOW.csv
# Prints "nodes <earlier> <now> <added> <removed>" and the same for "pairs"
# (distinct ordered endpoint pairs).
import csv
import sys


def read(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    pairs = {(r[0], r[1]) for r in rows[1:] if r}
    nodes = {v for p in pairs for v in p}
    return nodes, pairs


old_nodes, old_pairs = read(sys.argv[1])
new_nodes, new_pairs = read(sys.argv[2])
print("nodes", len(old_nodes), len(new_nodes), len(new_nodes - old_nodes), len(old_nodes - new_nodes))
print("pairs", len(old_pairs), len(new_pairs), len(new_pairs - old_pairs), len(old_pairs - new_pairs))
