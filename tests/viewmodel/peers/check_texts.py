"""Reads texts written by the view record writers and checks them with
Python's json module: each must parse with no repeated key in any object, and
each string must be written exactly as json.dumps(s, ensure_ascii=False)
writes it. Input: blocks "<kind> <byte length>\\n<text>", kind "doc" or "str".
Prints "ok <count>" or the first failure."""
import json
import sys


def refuse_duplicates(pairs):
    seen = set()
    for k, _ in pairs:
        if k in seen:
            raise ValueError("repeated key " + repr(k))
        seen.add(k)
    return dict(pairs)


def main():
    data = open(sys.argv[1], "rb").read()
    pos = 0
    count = 0
    while pos < len(data):
        nl = data.index(b"\n", pos)
        kind, length = data[pos:nl].decode().split()
        text = data[nl + 1 : nl + 1 + int(length)].decode("utf-8")
        pos = nl + 1 + int(length)
        try:
            value = json.loads(text, object_pairs_hook=refuse_duplicates)
        except ValueError as e:
            print("unparsable:", e, text[:200])
            return
        if kind == "str" and json.dumps(value, ensure_ascii=False) != text:
            print("string differs:", text, json.dumps(value, ensure_ascii=False))
            return
        count += 1
    print("ok", count)


main()
