"""Prints the key order of every JSON object in a document, innermost first.

One line per object: its keys joined by ",". Refuses (exit 1) a document
with a repeated key in any object."""
import json
import sys


def record(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        print("duplicate key in " + ",".join(keys))
        sys.exit(1)
    print(",".join(keys))
    return dict(pairs)


with open(sys.argv[1], encoding="utf-8") as f:
    json.load(f, object_pairs_hook=record)
