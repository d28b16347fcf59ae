"""Python's json on the view record documents of view_records_bench: the time
of json.dumps of the composition and of json.loads of the saved view, the best
of `runs` runs each. Prints "METRIC dumps_s <seconds>" and "METRIC loads_s <seconds>"."""
import json
import sys
import time


def best(fn, runs):
    out = float("inf")
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        out = min(out, time.perf_counter() - t)
    return out


def main():
    composition = open(sys.argv[1], encoding="utf-8").read()
    view = open(sys.argv[2], encoding="utf-8").read()
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    doc = json.loads(composition)
    print("METRIC dumps_s", best(lambda: json.dumps(doc, ensure_ascii=False, separators=(",", ":")), runs))
    print("METRIC loads_s", best(lambda: json.loads(view), runs))


main()
