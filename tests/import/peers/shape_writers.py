# Writes edge lists whose shape only the writer explains, each by the tool
# that writes it: pandas frames with position names, a row index or ID and
# time columns, numpy's savetxt with its commented header, spreadsheet error
# words among numbers, a header over a run of blank lines, the graph
# database's bulk import header (laid out byte for byte as its documentation
# gives it). The one argument names a file holding the output folder.
# Prints a JSON list of {"file", "edges": [[source, target, {column: text or
# null}], ...] in file order, "decision": a kind the import must name or
# null}. Column texts are as the import displays them.
import csv
import io
import json
import sys

import numpy as np
import pandas as pd

out = open(sys.argv[1]).read().strip()
files = []


def shown(v):
    if v is None or (isinstance(v, float) and np.isnan(v)):
        return None
    if isinstance(v, float) and v == int(v):
        return str(int(v))
    return str(v)


def record(name, sources, targets, columns, decision=None, sample_bytes=None):
    edges = []
    for i, (s, t) in enumerate(zip(sources, targets)):
        edges.append([str(s), str(t), {k: shown(v[i]) for k, v in columns.items()}])
    files.append({"file": name, "edges": edges, "decision": decision, "sample_bytes": sample_bytes})


people = ["ann", "bob", "cy", "dee", "eve"]
src = [people[i % 5] for i in range(8)]
dst = [people[(i * 3 + 1) % 5] for i in range(8)]
weights = [0.5, 1.25, 2.0, 3.5, 0.75, 4.0, 1.5, 2.25]

# An exact ID name before a time and two unknown names: the endpoints are
# the two after them.
trips = pd.DataFrame({"trip_id": [5001 + i for i in range(8)],
                      "start_time": ["2024-03-0%d 08:%02d" % (1 + i % 9, 10 + i) for i in range(8)],
                      "p": src, "q": dst})
trips.to_csv(out + "/trips.csv", index=False)
record("trips.csv", src, dst, {"trip_id": list(trips["trip_id"]), "start_time": list(trips["start_time"])},
       "endpoints")

# A source column that counts 0, 1, 2, ... without a header is the source.
counted = pd.DataFrame({"s": list(range(8)), "t": [3, 0, 1, 7, 2, 2, 5, 4], "w": weights})
counted.to_csv(out + "/counted.csv", index=False, header=False)
record("counted.csv", list(counted["s"]), list(counted["t"]), {"weight": weights}, "endpoints")

# A 1-based index, and a sorted frame's index in no order, under the
# index's empty header cell.
frame = pd.DataFrame({"from": src, "to": dst, "w": weights})
one_based = frame.copy()
one_based.index = range(1, 9)
one_based.to_csv(out + "/one-based.csv")
record("one-based.csv", src, dst, {"w": weights}, "index")
by_weight = frame.sort_values("w")
by_weight.to_csv(out + "/sorted-index.csv")
record("sorted-index.csv", list(by_weight["from"]), list(by_weight["to"]), {"w": list(by_weight["w"])}, "index")

# Columns pandas names by position: with and without the index, on commas
# and tabs.
pairs = pd.DataFrame(list(zip(src, dst)))
pairs.to_csv(out + "/positions-index.csv")
record("positions-index.csv", src, dst, {}, "header")
pairs.to_csv(out + "/positions.csv", index=False)
record("positions.csv", src, dst, {}, "header")
pairs.to_csv(out + "/positions.tsv", index=False, sep="\t")
record("positions.tsv", src, dst, {}, "header")
triples = pd.DataFrame(list(zip(src, dst, weights)))
triples.to_csv(out + "/positions-weighted.csv")
record("positions-weighted.csv", src, dst, {"2": weights}, "header")

# numpy writes its header as a comment above the rows.
ids = np.array([[1, 2, 0.5], [2, 3, 1.5], [3, 1, 2.5], [1, 4, 3.0]])
np.savetxt(out + "/numpy.txt", ids, header="src dst w", fmt="%g")
record("numpy.txt", ["1", "2", "3", "1"], ["2", "3", "1", "4"], {"w": list(ids[:, 2])}, "header")
np.savetxt(out + "/numpy.csv", ids, header="a,b,c", delimiter=",", fmt="%g")
record("numpy.csv", ["1", "2", "3", "1"], ["2", "3", "1", "4"], {"c": list(ids[:, 2])}, "header")

# Names no rule knows over text whose nodes meet again: read as an edge,
# as any rule taking them for names would take an edge's unmet nodes too;
# the decision names --header.
family = pd.DataFrame({"child": src, "parent": dst, "kind": ["kin", "foe"] * 4})
family.to_csv(out + "/unknown-names.csv", index=False)
record("unknown-names.csv", ["child"] + src, ["parent"] + dst, {"col3": ["kind"] + list(family["kind"])}, "header")

# index_label=False leaves the index unnamed and its header cell out, so
# the header is one field short of every row: 0, 1, ... or a sorted frame's
# index in no order.
frame.to_csv(out + "/index-label-false.csv", index_label=False)
record("index-label-false.csv", src, dst, {"w": weights}, "index")
frame.sort_values("w").to_csv(out + "/index-label-false-sorted.csv", index_label=False)
record("index-label-false-sorted.csv", list(frame.sort_values("w")["from"]), list(frame.sort_values("w")["to"]),
       {"w": list(frame.sort_values("w")["w"])}, "index")

# Under a space separator the index's empty header cell is a leading space.
frame.to_csv(out + "/space-index.txt", sep=" ")
record("space-index.txt", src, dst, {"w": weights}, "index")
frame.sort_values("w").to_csv(out + "/space-index-sorted.txt", sep=" ")
record("space-index-sorted.txt", list(frame.sort_values("w")["from"]), list(frame.sort_values("w")["to"]),
       {"w": list(frame.sort_values("w")["w"])}, "index")

# Spreadsheet error words among the weights are missing values.
errors = ["#NUM!", "#NULL!", "#SPILL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#CALC!"]
sheet = frame.copy()
sheet["w"] = [errors[i] if i % 2 else weights[i] for i in range(8)]
sheet.to_csv(out + "/error-words.csv", index=False)
record("error-words.csv", src, dst, {"w": [None if i % 2 else weights[i] for i in range(8)]})

# A header, then a run of blank lines longer than the sniffer's sample of
# lines, then the rows.
with open(out + "/blank-run.csv", "w", newline="") as f:
    f.write(frame.to_csv(index=False).replace("\n", "\n" + "\n" * 25000, 1))
record("blank-run.csv", src, dst, {"w": weights})

# The graph database's bulk import header for relationships.
with open(out + "/neo4j.csv", "w", newline="") as f:
    f.write(":START_ID,:END_ID,:TYPE,since:int\n")
    for i in range(8):
        f.write("%s,%s,KNOWS,%d\n" % (src[i], dst[i], 2000 + i))
record("neo4j.csv", src, dst, {"TYPE": ["KNOWS"] * 8, "since": [2000 + i for i in range(8)]})
with open(out + "/neo4j-groups.csv", "w", newline="") as f:
    f.write("role:string,:END_ID(Movie),:TYPE,:START_ID(Person)\n")
    for i in range(8):
        f.write("lead,m%d,ACTED_IN,%s\n" % (i % 3, src[i]))
record("neo4j-groups.csv", src, ["m%d" % (i % 3) for i in range(8)], {"role": ["lead"] * 8, "TYPE": ["ACTED_IN"] * 8})

# pandas under a space separator writes a missing value as nothing between
# two spaces (`ann bob ` at a row's end, `ann bob  2` inside it), leaves a
# tab in a text unquoted and quotes a text with a space, a quote or a line
# break. Each file's graph is pandas' own reading of it; a row without its
# target is no edge.
def record_space_read(name, read_as, header=True, decision=None, sample_bytes=None):
    back = pd.read_csv(out + "/" + name, sep=" ", header=0 if header else None)
    if not header:
        back.columns = ["source", "target"] + list(read_as)
    if header and back.columns[0].startswith("Unnamed"):
        back = back.drop(columns=back.columns[0])
    kept = back[back["source"].notna() & back["target"].notna()]
    record(name, list(kept["source"]), list(kept["target"]),
           {ours: list(kept[col]) for col, ours in read_as.items()}, decision, sample_bytes)


gaps = frame.rename(columns={"from": "source", "to": "target"})
gaps["w"] = [None if i in (0, 7) else w for i, w in enumerate(weights)]
gaps.to_csv(out + "/space-na-ends.txt", sep=" ", index=False, na_rep="")
record_space_read("space-na-ends.txt", {"w": "w"})
gaps.to_csv(out + "/space-na-index.txt", sep=" ", na_rep="")
record_space_read("space-na-index.txt", {"w": "w"}, decision="index")
gaps.to_csv(out + "/space-na-no-header.txt", sep=" ", index=False, header=False, na_rep="")
record_space_read("space-na-no-header.txt", {"w": "weight"}, header=False)
inner = gaps.copy()
inner["n"] = [i * 10 for i in range(8)]
inner.loc[3, "target"] = None
inner.to_csv(out + "/space-na-inside.txt", sep=" ", index=False, na_rep="")
record_space_read("space-na-inside.txt", {"w": "w", "n": "n"}, decision="missing_endpoints")
texts = gaps.copy()
texts["note"] = ["two\nlines", "a\tb", 'say "hi"', "x y", "", "plain", "three\nmore\nlines", "tab\tand space"]
texts.to_csv(out + "/space-quoted.txt", sep=" ", index=False, na_rep="")
record_space_read("space-quoted.txt", {"w": "w", "note": "note"})

# The same files with every field present in the rows the sniffer samples,
# one space between fields there, and the empty fields (or a tab in a text)
# only in rows past it: the import's sample ends where they begin.
def head_bytes(name, clean_rows, header):
    with open(out + "/" + name, "rb") as f:
        lines = f.read().split(b"\n")
    return sum(len(line) + 1 for line in lines[: clean_rows + (1 if header else 0)])


late = pd.DataFrame({"source": [people[i % 5] for i in range(30)],
                     "target": [people[(i * 2 + 1) % 5] for i in range(30)],
                     "w": [0.5 + i for i in range(30)], "n": [i * 10 for i in range(30)]})
late["w"] = late["w"].astype(object)
late.loc[22, "w"] = None
late.loc[25, "target"] = None
late.loc[27, "w"] = None
late.loc[27, "n"] = None
for header in (True, False):
    name = "space-na-past-sample%s.txt" % ("" if header else "-no-header")
    late.to_csv(out + "/" + name, sep=" ", index=False, header=header, na_rep="")
    read_as = {"w": "w", "n": "n"} if header else {"w": "weight", "n": "col4"}
    record_space_read(name, read_as, header=header, sample_bytes=head_bytes(name, 20, header))
tabbed = late.drop(columns=["n"]).copy()
tabbed["w"] = [0.5 + i for i in range(30)]
tabbed["target"] = [people[(i * 2 + 1) % 5] for i in range(30)]
tabbed["note"] = ["n%d" % i for i in range(30)]
tabbed.loc[24, "note"] = "a\tb"
tabbed.to_csv(out + "/space-tab-past-sample.txt", sep=" ", index=False, na_rep="")
record_space_read("space-tab-past-sample.txt", {"w": "w", "note": "note"},
                  sample_bytes=head_bytes("space-tab-past-sample.txt", 20, True))

# Text fields that begin or end with blanks, quoted by the writer because
# of them or of a comma: pandas reads them back as written, so ` ann` and
# `ann` are two nodes; blanks belong to a quoted field's content.
blanks = pd.DataFrame({"source": ["ann", " ann", "ann ", "bob", " bob, jr", "cy"],
                       "target": ["bob", "bob", " cy ", "ann", "cy", "  dee"],
                       "note": [" lead", "plain", "tail ", "a, b", " both ", "x"]})
blanks.to_csv(out + "/quoted-blanks.csv", index=False, quoting=csv.QUOTE_NONNUMERIC)
back = pd.read_csv(out + "/quoted-blanks.csv")
record("quoted-blanks.csv", list(back["source"]), list(back["target"]), {"note": list(back["note"])})

# Inner quotes as Python writes them: doubled under a space separator with
# every field quoted (pandas' QUOTE_ALL, read by runs of blanks), escaped
# with a backslash by the csv module's escapechar, beside ", " too. Each
# file's graph is the writer's own frame, which pandas reads back alike.
quoting = pd.DataFrame({"source": ['say "hi"', "ann", '"quoted"', "bob, jr"],
                        "target": ["ann", 'x "y", z', "bob", 'cy "c"'],
                        "w": [1.5, 2.0, 3.25, 4.0]})
quoting.to_csv(out + "/space-quote-all.txt", sep=" ", index=False, quoting=csv.QUOTE_ALL)
back = pd.read_csv(out + "/space-quote-all.txt", sep=" ")
assert back.equals(quoting)
record("space-quote-all.txt", list(quoting["source"]), list(quoting["target"]), {"w": list(quoting["w"])})
for name, sep in (("escapechar.csv", ","), ("escapechar.tsv", "\t")):
    with open(out + "/" + name, "w", newline="") as f:
        w = csv.writer(f, delimiter=sep, escapechar="\\", doublequote=False, quoting=csv.QUOTE_ALL)
        w.writerows([list(quoting.columns)] + quoting.astype(str).values.tolist())
    back = pd.read_csv(out + "/" + name, sep=sep, escapechar="\\", doublequote=False)
    assert back.equals(quoting), name
    record(name, list(quoting["source"]), list(quoting["target"]), {"w": list(quoting["w"])})
# The csv module writes one character between fields: the ", " separator
# joins its rows' cells by hand, each as it quotes and escapes them.
with open(out + "/escapechar-blank.csv", "w", newline="") as f:
    for row in [list(quoting.columns)] + quoting.astype(str).values.tolist():
        cells = []
        for cell in row:
            one = io.StringIO()
            csv.writer(one, escapechar="\\", doublequote=False, quoting=csv.QUOTE_ALL, lineterminator="").writerow([cell])
            cells.append(one.getvalue())
        f.write(", ".join(cells) + "\n")
back = pd.read_csv(out + "/escapechar-blank.csv", escapechar="\\", doublequote=False, skipinitialspace=True)
assert back.equals(quoting)
record("escapechar-blank.csv", list(quoting["source"]), list(quoting["target"]), {"w": list(quoting["w"])})

# A note with a line break far past the sample the sniffer reads, as
# pandas quotes it: one field, and no node of its second line.
long = pd.DataFrame({"source": ["n%d" % (i % 1000) for i in range(30000)],
                     "target": ["m%d" % ((i * 7) % 1000) for i in range(30000)],
                     "note": ["x"] * 30000})
long.loc[25000, "note"] = "line one\nline two"
long.to_csv(out + "/late-line-break.csv", index=False)
record("late-line-break.csv", list(long["source"]), list(long["target"]), {"note": list(long["note"])})

print(json.dumps(files))
