# Test-only check of a written composition file with Python's own json
# module: the argument names a file holding the composition file's path.
# Prints one JSON line: the member names of the document, its look and its
# output in file order (object_pairs_hook keeps the order and would show a
# repeated member twice), and whether every line is indented by two spaces
# per level of nesting.
import json
import sys

path = open(sys.argv[1]).read().strip()
text = open(path, encoding="utf-8").read()
doc = json.loads(text, object_pairs_hook=lambda pairs: pairs)


def names(pairs):
    return [k for k, _ in pairs]


def member(pairs, name):
    for k, v in pairs:
        if k == name:
            return v
    return []


depth = 0
indent_ok = True
for line in text.split("\n"):
    stripped = line.lstrip(" ")
    if stripped.startswith("}") or stripped.startswith("]"):
        depth -= 1
    if len(line) - len(stripped) != 2 * depth:
        indent_ok = False
    opens = stripped.rstrip(",")
    if opens.endswith("{") or opens.endswith("["):
        depth += 1

print(json.dumps({
    "top": names(doc),
    "look": names(member(doc, "look")),
    "output": names(member(doc, "output")),
    "name": dict(doc).get("name"),
    "indent_ok": indent_ok,
}))
