# Writes one reference table (JSON in the file given as the one argument:
# {"out": folder, "rows": [[source, target, weight, count, note], ...]}) the
# ways the tools users bring tables from write it: pandas' to_csv over its
# separators, decimal marks, float formats, index and encodings, Python's csv
# dialects, and spreadsheet text "as shown" with each locale's digit groups.
# Prints a JSON list of the files: {"file", "header", "index": whether a row
# index stands first, "weights": the weights as the writer's text means them}.
import csv
import json
import sys

spec = json.load(open(sys.argv[1], encoding="utf-8"))
out = spec["out"]
rows = spec["rows"]
names = ["source", "target", "weight", "count", "note"]
written = []


def record(name, header, weights=None, index=False):
    written.append({"file": name, "header": header, "index": index, "weights": weights or [r[2] for r in rows]})


import pandas as pd

frame = pd.DataFrame(rows, columns=names)
n = 0
for sep in [",", ";", "\t", "|", " "]:
    for decimal in [".", ","]:
        for float_format in [None, "%.3f"]:
            for index in [False, True]:
                for header in [True, False]:
                    for encoding in ["utf-8", "utf-8-sig"]:
                        n += 1
                        name = "pandas-%03d.csv" % n
                        frame.to_csv(out + "/" + name, sep=sep, decimal=decimal, float_format=float_format,
                                     index=index, header=header, encoding=encoding,
                                     lineterminator="\r\n" if encoding == "utf-8-sig" else "\n")
                        weights = [float("%.3f" % r[2]) for r in rows] if float_format else None
                        record(name, header, weights, index)

for dialect in ["excel", "excel-tab", "unix"]:
    for header in [True, False]:
        name = "csv-%s-%s.csv" % (dialect, "h" if header else "n")
        with open(out + "/" + name, "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f, dialect=dialect)
            if header:
                w.writerow(names)
            for r in rows:
                w.writerow([r[0], r[1], repr(r[2]), r[3], r[4]])
        record(name, header)


# Spreadsheet text "as shown": numbers with the locale's digit groups and
# decimal mark, two decimals, under the locale's delimiter.
def grouped(value, group, mark, places):
    text = "%.*f" % (places, abs(value))
    whole, _, frac = text.partition(".")
    parts = []
    while len(whole) > 3:
        parts.insert(0, whole[-3:])
        whole = whole[:-3]
    parts.insert(0, whole)
    shown = group.join(parts) + (mark + frac if frac else "")
    return ("-" if value < 0 and float(text) != 0 else "") + shown


locales = [
    ("de-DE", ";", ".", ","),
    ("de-CH", ";", "'", "."),
    ("fr-FR", ";", "\u00a0", ","),
    ("fr-FR-narrow", ";", "\u202f", ","),
    ("en-US", ",", ",", "."),
]
for locale, sep, group, mark in locales:
    for header in [True, False]:
        name = "sheet-%s-%s.csv" % (locale, "h" if header else "n")
        with open(out + "/" + name, "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f, delimiter=sep, lineterminator="\r\n")
            if header:
                w.writerow(names)
            for r in rows:
                w.writerow([r[0], r[1], grouped(r[2], group, mark, 2), grouped(r[3], group, mark, 0), r[4]])
        record(name, header, [float("%.2f" % r[2]) for r in rows])

print(json.dumps(written))
