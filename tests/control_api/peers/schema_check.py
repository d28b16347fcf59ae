# Checks schema documents with python3-jsonschema (draft 2020-12).
# Input: {"documents": {name: schema}, "cases": [[name, instance], ...]}.
# Output: one line per document that fails the meta-schema ("bad NAME: why"),
# then one line per case, "1" when the instance is valid, else "0".
import json
import sys

from jsonschema import Draft202012Validator
from jsonschema.exceptions import SchemaError

with open(sys.argv[1], encoding="utf-8") as f:
    task = json.load(f)
validators = {}
for name, schema in task["documents"].items():
    try:
        Draft202012Validator.check_schema(schema)
    except SchemaError as e:
        print(f"bad {name}: {e.message}")
    validators[name] = Draft202012Validator(schema)
for name, instance in task["cases"]:
    print("1" if validators[name].is_valid(instance) else "0")
