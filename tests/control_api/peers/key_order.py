# Reads one JSON text per line and checks that every object in it lists its
# keys in ascending UTF-8 byte order, without repeats. Prints the first
# offending line (the caller compares the output), else "checked N texts".
import json
import sys


def check(pairs):
    keys = [k.encode("utf-8") for k, _ in pairs]
    if any(a >= b for a, b in zip(keys, keys[1:])):
        raise ValueError("keys out of byte order: %r" % [k for k, _ in pairs])
    return dict(pairs)


count = 0
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        line = line.rstrip("\n")
        if not line:
            continue
        try:
            json.loads(line, object_pairs_hook=check)
        except ValueError as e:
            print("line %d: %s" % (count + 1, e))
            sys.exit(0)
        count += 1
print("checked %d texts" % count)
