# Writes reference tables the ways tools write them where the data is not
# plain: missing values in each writer's null form, node IDs that start with
# `#` (hashtags in a mention graph), a row ID before the endpoints, and
# weights that lie in 1000-2999 like years. The one argument is a JSON file
# {"out": folder}. Prints {"tables": {name: rows}, "files": [...]}, rows as
# [source, target, weight or null, count or null] and each file as {"file",
# "table", "header", "guesses": the kinds of guess the import must say}.
#
# pandas and numpy write their files themselves; the forms of R (write.csv,
# write.table), readr, data.table's fwrite, polars, DuckDB and spreadsheets
# are written here as those tools write them by default and with their usual
# null options, so that the test runs where only pandas is installed.
import csv
import json
import sys

import numpy as np
import pandas as pd

spec = json.load(open(sys.argv[1], encoding="utf-8"))
out = spec["out"]
files = []
tables = {}


def record(name, table, header, guesses=()):
    files.append({"file": name, "table": table, "header": header, "guesses": list(guesses)})


names = ["Zoë", "ann", "bob", "Çelik", "Müller, Hans", "dee"]

# Missing weights on two rows and a missing count on one, among weights of
# both signs and counts past a million.
missing = []
for i in range(12):
    weight = [0.5, 2.25, None, -3.5, 1234.5, 0.001, 7.0, None, 42.125, -0.25, 3.0, 9.75][i]
    count = None if i == 5 else 1000000 + 7 * i
    missing.append([names[i % 6], names[(i * 5 + 1) % 6], weight, count])
tables["missing"] = missing


def cell(v, na, decimal="."):
    if v is None:
        return na
    if isinstance(v, float):
        return repr(v).replace(".", decimal)
    return str(v)


def write_rows(name, rows, sep, na, header=True, quote_text=False, row_names=False, header_names=None, decimal="."):
    with open(out + "/" + name, "w", encoding="utf-8", newline="") as f:
        cols = header_names or ["source", "target", "weight", "count"]
        q = (lambda s: '"' + s.replace('"', '""') + '"') if quote_text else (lambda s: s)
        if header:
            head = [q(c) for c in cols]
            if row_names:
                head = [q("")] + head
            f.write(sep.join(head) + "\n")
        for i, r in enumerate(rows):
            fields = [q(r[0]), q(r[1]), cell(r[2], na, decimal), cell(r[3], na)]
            if row_names:
                fields = [q(str(i + 1))] + fields
            if not quote_text:
                fields = [('"' + x + '"') if (sep in x) else x for x in fields]
            f.write(sep.join(fields) + "\n")


frame = pd.DataFrame(missing, columns=["source", "target", "weight", "count"])
frame["count"] = frame["count"].astype("Int64")  # pandas' nullable integers keep the counts whole
n = 0
# Under a space an empty na_rep leaves two spaces in a row, or one at a
# row's end, and the text with a space in it is quoted.
for sep in [",", ";", "\t", " "]:
    for na_rep in ["", "NA", "NaN", "null", "NULL", "None", "#N/A", "-", "\\N", "nan", "<NA>"]:
        for header in [True, False]:
            n += 1
            name = "pandas-na-%03d.csv" % n
            frame.to_csv(out + "/" + name, sep=sep, na_rep=na_rep, index=False, header=header)
            record(name, "missing", header, ["missing_values"] if na_rep else [])

# R: write.csv quotes text, writes NA bare and row names first under "";
# write.table with tabs and no quotes; readr and fwrite without quotes,
# readr with NA, fwrite with an empty cell (its default) or na = "NA".
write_rows("r-write-csv-na.csv", missing, ",", "NA", quote_text=True, row_names=True)
record("r-write-csv-na.csv", "missing", True, ["missing_values"])
write_rows("r-write-csv-norownames.csv", missing, ",", "NA", quote_text=True)
record("r-write-csv-norownames.csv", "missing", True, ["missing_values"])
write_rows("r-write-table-tab.tsv", missing, "\t", "NA")
record("r-write-table-tab.tsv", "missing", True, ["missing_values"])
write_rows("readr-write-csv.csv", missing, ",", "NA")
record("readr-write-csv.csv", "missing", True, ["missing_values"])
write_rows("readr-write-tsv.tsv", missing, "\t", "NA")
record("readr-write-tsv.tsv", "missing", True, ["missing_values"])
write_rows("fwrite-default.csv", missing, ",", "")
record("fwrite-default.csv", "missing", True)
write_rows("fwrite-na.csv", missing, ",", "NA")
record("fwrite-na.csv", "missing", True, ["missing_values"])
# polars' write_csv and DuckDB's COPY write an empty cell by default, and
# the word their null option names.
write_rows("polars-default.csv", missing, ",", "")
record("polars-default.csv", "missing", True)
write_rows("polars-null.csv", missing, ",", "null")
record("polars-null.csv", "missing", True, ["missing_values"])
write_rows("duckdb-nullstr.csv", missing, ",", "NULL")
record("duckdb-nullstr.csv", "missing", True, ["missing_values"])
write_rows("duckdb-pipe.csv", missing, "|", "")
record("duckdb-pipe.csv", "missing", True)
# Spreadsheets: #N/A (English) and #NV (German) where a formula found none.
write_rows("sheet-en-na.csv", missing, ",", "#N/A")
record("sheet-en-na.csv", "missing", True, ["missing_values"])
write_rows("sheet-de-nv.csv", missing, ";", "#NV", quote_text=True, decimal=",")
record("sheet-de-nv.csv", "missing", True, ["missing_values"])
# numpy's savetxt of an object array writes nan for a missing float.
arr = np.array([[r[0], r[1], np.nan if r[2] is None else r[2], np.nan if r[3] is None else r[3]] for r in missing],
               dtype=object)
np.savetxt(out + "/numpy-savetxt.tsv", arr, fmt=["%s", "%s", "%r", "%s"], delimiter="\t", encoding="utf-8")
record("numpy-savetxt.tsv", "missing", False, ["missing_values"])
# Python's csv writes None as an empty field.
for dialect in ["excel", "excel-tab"]:
    name = "csv-none-%s.csv" % dialect
    with open(out + "/" + name, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f, dialect=dialect)
        w.writerow(["source", "target", "weight", "count"])
        for r in missing:
            w.writerow([r[0], r[1], None if r[2] is None else repr(r[2]), r[3]])
    record(name, "missing", True)

# A mention graph: a third of the sources are hashtags; a title comment
# heads the file and a closing comment ends it.
hashtags = []
for i in range(15):
    source = ["#python", "#rust", "#go"][(i // 3) % 3] if i % 3 == 0 else "@" + ["ann", "bob", "cy", "dee"][i % 4]
    hashtags.append([source, "@" + ["ann", "bob", "cy", "dee", "eve"][(i * 3 + 1) % 5], float(1 + i % 4), None])
tables["hashtags"] = hashtags
hframe = pd.DataFrame([r[:3] for r in hashtags], columns=["source", "target", "weight"])
for sep, ext in [(",", "csv"), (";", "csv"), ("\t", "tsv")]:
    for header in [True, False]:
        name = "hashtags-%s-%s.%s" % ({",": "comma", ";": "semicolon", "\t": "tab"}[sep], "h" if header else "n", ext)
        text = hframe.to_csv(sep=sep, index=False, header=header)
        with open(out + "/" + name, "w", encoding="utf-8") as f:
            f.write("# mentions exported from the archive\n" + text + "# end of export\n")
        record(name, "hashtags", header, ["comments"])

# A row ID first: an `id` column under a header, and without a header the
# event's Unix time before text endpoints.
rowid = []
for i in range(12):
    rowid.append([names[i % 6], names[(i * 5 + 1) % 6], [0.5, 1.5, 2.0, 4.25][i % 4] + i, None])
tables["rowid"] = rowid
for idname, src, dst in [("id", "source_node", "target_node"), ("trip_id", "origin", "destination"),
                         ("transaction_id", "from_account", "to_account"), ("edge_id", "from_node", "to_node"),
                         ("id", "Quelle", "Ziel")]:
    name = "rowid-%s-%s.csv" % (idname, src)
    with open(out + "/" + name, "w", encoding="utf-8") as f:
        f.write("%s,%s,%s,weight\n" % (idname, src, dst))
        for i, r in enumerate(rowid):
            f.write('%d,"%s","%s",%r\n' % (101 + 17 * i, r[0], r[1], r[2]))
    record(name, "rowid", True)
with open(out + "/rowid-unix-n.csv", "w", encoding="utf-8") as f:
    for i, r in enumerate(rowid):
        f.write('%d,"%s","%s",%r\n' % (1704067200 + 3600 * i, r[0], r[1], r[2]))
# Without a header no name sets the time aside: the endpoints are the first
# two columns, with the other reading named.
tables["rowid_by_position"] = [[str(1704067200 + 3600 * i), r[0], None, None] for i, r in enumerate(rowid)]
record("rowid-unix-n.csv", "rowid_by_position", False, ["endpoints"])
# pandas with a named index that is no 0, 1, 2, ...: the index first.
rframe = pd.DataFrame([r[:3] for r in rowid], columns=["source", "target", "weight"],
                      index=pd.Index([9000 + 3 * i for i in range(12)], name="edge_id"))
rframe.to_csv(out + "/rowid-pandas-index.csv")
record("rowid-pandas-index.csv", "rowid", True)

# Weights that lie in 1000-2999 (call seconds, bytes) under weight names.
years = []
for i in range(12):
    years.append([names[i % 6], names[(i * 5 + 1) % 6], float(1000 + 157 * i), None])
tables["years"] = years
for wname in ["weight", "bytes", "count", "amount"]:
    name = "years-%s.csv" % wname
    with open(out + "/" + name, "w", encoding="utf-8") as f:
        f.write("source,target,%s\n" % wname)
        for r in years:
            f.write('"%s","%s",%d\n' % (r[0], r[1], int(r[2])))
    record(name, "years", True)

# Headerless semicolon files whose text or money columns hold a comma, as
# pandas, Python's csv and fwrite write them (`a;b;1,5;Müller, Hans`: the
# commas split every line alike too), and LibreOffice's de/fr text export
# without its header row, with `€ 5,00` and `12,5 %` columns. Every weight
# has a fraction, so that comma and semicolon both split every line alike:
# the import says which it took.
people = ["Müller, Hans", "Weber, Eva", "Roth, Jan"]
# Endpoints without a comma, so that the comma splits every line alike.
plain = ["Zoë", "ann", "bob", "Çelik", "dee", "eve"]
delims = []
for i in range(12):
    delims.append([plain[i % 6], plain[(i * 5 + 1) % 6], 0.5 + 1.25 * i, None])
tables["delims"] = delims
dframe = pd.DataFrame([r[:3] + [people[i % 3]] for i, r in enumerate(delims)],
                      columns=["source", "target", "weight", "who"])
dframe.to_csv(out + "/delim-pandas-semicolon-n.csv", sep=";", decimal=",", index=False, header=False)
record("delim-pandas-semicolon-n.csv", "delims", False, ["delimiter"])
with open(out + "/delim-csv-semicolon-n.csv", "w", encoding="utf-8", newline="") as f:
    w = csv.writer(f, delimiter=";")
    for i, r in enumerate(delims):
        w.writerow([r[0], r[1], repr(r[2]).replace(".", ","), people[i % 3]])
record("delim-csv-semicolon-n.csv", "delims", False, ["delimiter"])
# fwrite(sep = ";", dec = ","): quotes only fields that hold the separator.
write_rows("delim-fwrite-semicolon-n.csv", [r[:2] + [r[2], people[i % 3]] for i, r in enumerate(delims)], ";", "",
           header=False, decimal=",")
record("delim-fwrite-semicolon-n.csv", "delims", False, ["delimiter"])
for locale, money, share in [("de", "{:.2f} €", "{:.1f} %"), ("fr", "{:.2f}\u00a0€", "{:.1f}\u00a0%"),
                             ("de-prefix", "€ {:.2f}", "{:.1f} %")]:
    name = "delim-libreoffice-%s-n.csv" % locale
    with open(out + "/" + name, "w", encoding="utf-8") as f:
        for i, r in enumerate(delims):
            f.write("%s;%s;%s;%s;%s\n" % (r[0], r[1], repr(r[2]).replace(".", ","),
                                          money.format(3.5 + i).replace(".", ","),
                                          share.format(12.5 + i).replace(".", ",")))
    record(name, "delims", False, ["delimiter"])
# LibreOffice's en-IN and hi-IN text "as shown": amounts in the Indian digit
# groups (a group of three, then groups of two), quoted where they hold the
# comma delimiter. The import does not read such numbers: the column stays
# text, and the import says why.
def indian(value):
    whole, _, frac = ("%.2f" % value).partition(".")
    head, tail = whole[:-3], whole[-3:]
    groups = []
    while len(head) > 2:
        groups.insert(0, head[-2:])
        head = head[:-2]
    if head:
        groups.insert(0, head)
    return ",".join(groups + [tail]) + "." + frac


tables["amounts"] = [[r[0], r[1], None, None] for r in delims]
for header in [True, False]:
    name = "sheet-libreoffice-en-IN-%s.csv" % ("h" if header else "n")
    with open(out + "/" + name, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f, lineterminator="\r\n")
        if header:
            w.writerow(["source", "target", "amount"])
        for i, r in enumerate(delims):
            w.writerow([r[0], r[1], indian(1234567.5 + 98765.25 * i)])
    record(name, "amounts", header, ["text_column"])
# R's write.csv2: quoted text keeps each comma inside, no guess.
with open(out + "/delim-r-write-csv2-n.csv", "w", encoding="utf-8") as f:
    for i, r in enumerate(delims):
        f.write('"%s";"%s";%s;"%s"\n' % (r[0], r[1], repr(r[2]).replace(".", ","), people[i % 3]))
record("delim-r-write-csv2-n.csv", "delims", False)
# Excel's `sep=` line naming a tab, before a header.
with open(out + "/delim-excel-sep-tab.csv", "w", encoding="utf-8") as f:
    f.write("sep=\t\nsource\ttarget\tweight\n")
    for r in delims:
        f.write("%s\t%s\t%r\n" % (r[0], r[1], r[2]))
record("delim-excel-sep-tab.csv", "delims", True)
# Two exports joined with cat: the header again in the middle.
with open(out + "/delim-cat-joined.csv", "w", encoding="utf-8") as f:
    for half in [delims[:6], delims[6:]]:
        f.write("source,target,weight\n")
        for r in half:
            f.write('"%s","%s",%r\n' % (r[0], r[1], r[2]))
record("delim-cat-joined.csv", "delims", True, ["header"])

print(json.dumps({"tables": tables, "files": files}))
