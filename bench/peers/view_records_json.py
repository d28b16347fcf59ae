"""Python's json on the view record documents of view_records_bench: the time
of json.dumps of the composition and of json.loads of the saved view, the best
of `runs` runs each. Prints "METRIC dumps_s <seconds>" and "METRIC loads_s <seconds>"."""
import json
import sys

from peer_io import fastest


def main():
    composition = open(sys.argv[1], encoding="utf-8").read()
    view = open(sys.argv[2], encoding="utf-8").read()
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    doc = json.loads(composition)
    print("METRIC dumps_s", fastest(runs, lambda: json.dumps(doc, ensure_ascii=False, separators=(",", ":"))))
    print("METRIC loads_s", fastest(runs, lambda: json.loads(view)))


main()
