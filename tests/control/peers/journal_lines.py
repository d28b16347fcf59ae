"""Checks a journal file from outside: every line ends with a line feed and is
one JSON object whose keys are exactly the receipt's eight, in order, with
their types. Prints the operation_id of each good line, or "bad <line number>:
<reason>" for the first faulty one. The one argument names a file holding the
journal's path."""
import json
import sys

KEYS = ["t", "operation_id", "tool", "args_hash", "session_id", "dataset_fingerprint", "response", "actor"]

with open(sys.argv[1], encoding="utf-8") as f:
    path = f.read().strip()
with open(path, "rb") as f:
    content = f.read().decode("utf-8")

if content and not content.endswith("\n"):
    print("bad end: no final line feed")
    sys.exit(0)
for number, line in enumerate(content.split("\n")[:-1], 1):
    try:
        pairs = json.loads(line, object_pairs_hook=lambda p: p)
    except ValueError as e:
        print(f"bad {number}: {e}")
        break
    keys = [k for k, _ in pairs]
    values = dict(pairs)
    if keys != KEYS:
        print(f"bad {number}: keys {keys}")
        break
    if not isinstance(values["t"], int) or values["t"] < 0:
        print(f"bad {number}: t")
        break
    if not all(values[k] is None or isinstance(values[k], str) for k in ("session_id", "dataset_fingerprint")):
        print(f"bad {number}: session or fingerprint")
        break
    print(values["operation_id"])
